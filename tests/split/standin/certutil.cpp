// A stand-in for Windows' certutil, for the join script tests under Wine, whose own certutil
// prints nothing. It answers "certutil -hashfile NAME SHA256" in the form that
// BRAVIK_CERTUTIL_FORM names, with the hash computed from the file itself:
//   win10       the hash on the second line, as Windows 10 and later print it
//   win7        a blank between every two hex digits, as Windows 7 prints it
//   translated  a first line in another language, with a colon and hex-like words in it
//   failing     the failure lines, whatever the file
//   silent      nothing at all, status 0, as Wine's certutil
// BRAVIK_CERTUTIL_LOG, when set, names a file that gets one line per call: the name asked for.
// Built with MinGW; Windows' own CNG computes the hash.
#include <windows.h>

#include <bcrypt.h>

#include <string>

namespace
{

void print(const std::string& text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), DWORD(text.size()), &written, nullptr);
}

std::string oem(const std::wstring& text)
{
    const int n = WideCharToMultiByte(CP_OEMCP, 0, text.c_str(), int(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_OEMCP, 0, text.c_str(), int(text.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

std::wstring variable(const wchar_t* name)
{
    wchar_t value[1024];
    const DWORD n = GetEnvironmentVariableW(name, value, 1024);
    return n > 0 && n < 1024 ? std::wstring(value, n) : std::wstring();
}

void logCall(const std::wstring& name)
{
    const std::wstring log = variable(L"BRAVIK_CERTUTIL_LOG");
    if (log.empty())
        return;
    const HANDLE h = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    const int n = WideCharToMultiByte(CP_UTF8, 0, name.c_str(), int(name.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string line(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name.c_str(), int(name.size()), line.data(), n, nullptr,
                        nullptr);
    line += '\n';
    DWORD written = 0;
    WriteFile(h, line.data(), DWORD(line.size()), &written, nullptr);
    CloseHandle(h);
}

// The SHA-256 of the file as 64 lowercase hex digits; empty when it cannot be read.
std::string sha256(const std::wstring& name)
{
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::string hex;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0 &&
        BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0) {
        static unsigned char buffer[1 << 20];
        DWORD got = 0;
        bool ok = true;
        while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr)) && got > 0)
            BCryptHashData(hash, buffer, got, 0);
        unsigned char digest[32];
        if (ok && BCryptFinishHash(hash, digest, sizeof digest, 0) == 0) {
            static const char digits[] = "0123456789abcdef";
            for (const unsigned char byte : digest) {
                hex += digits[byte >> 4];
                hex += digits[byte & 15];
            }
        }
    }
    if (hash)
        BCryptDestroyHash(hash);
    if (algorithm)
        BCryptCloseAlgorithmProvider(algorithm, 0);
    CloseHandle(file);
    return hex;
}

int fail()
{
    print("CertUtil: -hashfile command FAILED: 0x80070002 (WIN32: 2 ERROR_FILE_NOT_FOUND)\r\n"
          "CertUtil: The system cannot find the file specified.\r\n");
    return int(0x80070002);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4 || lstrcmpiW(argv[1], L"-hashfile") != 0 || lstrcmpiW(argv[3], L"SHA256") != 0) {
        print("CertUtil: Unknown arg\r\n");
        return 1;
    }
    const std::wstring name = argv[2];
    logCall(name);
    const std::wstring form = variable(L"BRAVIK_CERTUTIL_FORM");
    if (form == L"silent")
        return 0;
    const std::string hex = form == L"failing" ? std::string() : sha256(name);
    if (hex.empty())
        return fail();
    std::string shown = hex;
    if (form == L"win7") {
        shown.clear();
        for (size_t i = 0; i < hex.size(); i += 2)
            shown += (i ? " " : "") + hex.substr(i, 2);
    }
    if (form == L"translated")
        print("Hachage SHA256 de " + oem(name) + " : deadbeef\r\n");
    else if (form == L"win7")
        print("SHA256 hash of file " + oem(name) + ":\r\n");
    else
        print("SHA256 hash of " + oem(name) + ":\r\n");
    print(shown + "\r\n");
    print("CertUtil: -hashfile command completed successfully.\r\n");
    return 0;
}
