#include "platform/Sha256.h"

#include <QtGlobal>

#include <windows.h>

#include <bcrypt.h>

// CNG's calls fail only when it cannot allocate its state or find its own SHA-256; a hash
// that silently goes missing would be worse than stopping.
static void check(NTSTATUS status, const char* call)
{
    if (status < 0)
        qFatal("SHA-256: %s failed (0x%08lx)", call, static_cast<unsigned long>(status));
}

// One provider serves every hash of the process; opening it is the costly part.
static BCRYPT_ALG_HANDLE provider()
{
    static const BCRYPT_ALG_HANDLE handle = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        check(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0),
              "BCryptOpenAlgorithmProvider");
        return h;
    }();
    return handle;
}

struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    State() { start(); }
    ~State()
    {
        if (hash)
            BCryptDestroyHash(hash);
    }
    void start()
    {
        if (hash)
            BCryptDestroyHash(hash);
        hash = nullptr;
        check(BCryptCreateHash(provider(), &hash, nullptr, 0, nullptr, 0, 0), "BCryptCreateHash");
    }
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::add(QByteArrayView bytes)
{
    // BCryptHashData takes at most 4 GiB - 1 at a time.
    constexpr qsizetype chunk = qsizetype(1) << 30;
    for (qsizetype at = 0; at < bytes.size(); at += chunk) {
        const qsizetype n = qMin(chunk, bytes.size() - at);
        check(BCryptHashData(m_state->hash,
                             reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + at)),
                             ULONG(n), 0),
              "BCryptHashData");
    }
}

QByteArray Sha256::result()
{
    unsigned char digest[32];
    check(BCryptFinishHash(m_state->hash, digest, sizeof digest, 0), "BCryptFinishHash");
    m_state->start();
    return QByteArray(reinterpret_cast<const char*>(digest), int(sizeof digest)).toHex();
}

void Sha256::releaseThread()
{
    // CNG keeps nothing of its own for a thread.
}
