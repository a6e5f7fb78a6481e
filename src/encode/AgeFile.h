#pragma once
// Encode and decode in the age format (age-encryption.org/v1) under a password, as the age
// tool's "age -p" writes and "age -d" reads, from a reader to a writer. Both stream: memory
// stays bounded whatever the size: scrypt's 2^18 KiB during the key's derivation and a few MiB
// of chunks, beside it where the encode can write its header last. The STREAM chunks are
// sealed and opened on worker threads while the calling thread reads and writes.
//
// A decode writes only chunks whose tags checked, in order; when it fails, some of them may
// have been written already. So the caller writes to a new file and gives it the old one's
// name only on success: the result says which.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

class QIODevice;

namespace Age
{

// Why an encode or decode did not finish, for the caller to word.
enum class Failure {
    None,
    ReadFailed,         // the reader failed: ask it why
    WriteFailed,        // the writer failed: ask it why
    Cancelled,          // the progress callback asked to stop
    EmptyPassword,      // encode only: an empty password protects nothing
    NoMemory,           // scrypt's memory could not be had
    NotAge,             // the file does not start as an age file does
    UnsupportedVersion, // an age file of a version other than v1
    HeaderMalformed,    // the header does not parse
    NonCanonical,       // base64 in the header that no encoder writes
    ScryptNotAlone,     // a password stanza beside other stanzas
    WorkFactorTooHigh,  // the file asks for more scrypt work than age allows (log2 N > 22)
    EncodedForKey,      // no password stanza: encoded for an age key (age -d -i KEYFILE)
    WrongPassword,      // the file key does not unwrap under this password
    HeaderAltered,      // the file key unwraps, but the header's MAC does not check
    ArmorMalformed,     // the ASCII armour around the file is not as age writes it
    PayloadDamaged,     // a chunk's tag does not check, or the last chunk is empty
    PayloadTruncated,   // the payload ends before its final chunk, or has no nonce
    PayloadTrailing,    // data follows the final chunk
};
// A stable name for logs and tests ("wrong-password" and so on).
const char* failureName(Failure failure);

struct Result {
    Failure failure = Failure::None;
    qint64 plainBytes = 0; // read (encode) or written (decode) so far
    explicit operator bool() const { return failure == Failure::None; }
};

class Input
{
public:
    virtual ~Input() = default;
    // Up to maxBytes into data: the count read, 0 at the end, -1 on failure. Called on a
    // thread of the stream's own, never at the same time as anything else of the input.
    virtual qint64 read(char* data, qint64 maxBytes) = 0;
    // The bytes left to read, or -1 when that is not known (a pipe).
    virtual qint64 remaining() const { return -1; }
};

class Output
{
public:
    virtual ~Output() = default;
    // All of n bytes, or false.
    virtual bool write(const char* data, qint64 n) = 0;
    // A hint that about bytes more will be written: the space may be set aside now, while
    // scrypt keeps the calling thread busy (it is called on another thread then, and nothing
    // else touches the output meanwhile). Setting it aside must not change what is written.
    virtual void reserve(qint64 bytes) { Q_UNUSED(bytes); }
    // Whether rewrite() works here. Where it does, an encode leaves room for its header and
    // writes it last, so that scrypt runs while the payload is sealed.
    virtual bool canRewrite() const { return false; }
    // Writes n bytes again at position (from the output's first byte) over bytes already
    // written; the next write() still appends.
    virtual bool rewrite(qint64 position, const char* data, qint64 n)
    {
        Q_UNUSED(position);
        Q_UNUSED(data);
        Q_UNUSED(n);
        return false;
    }
};

// A QIODevice (a QFile, a QBuffer) as an Input or an Output; the device stays the caller's.
class DeviceInput : public Input
{
public:
    explicit DeviceInput(QIODevice& device) : m_device(device) {}
    qint64 read(char* data, qint64 maxBytes) override;
    qint64 remaining() const override;

private:
    QIODevice& m_device;
};

class DeviceOutput : public Output
{
public:
    explicit DeviceOutput(QIODevice& device);
    bool write(const char* data, qint64 n) override;
    // A file's space is allocated ahead without a change of its size, where the system can.
    void reserve(qint64 bytes) override;
    bool canRewrite() const override;
    bool rewrite(qint64 position, const char* data, qint64 n) override;

private:
    QIODevice& m_device;
    const qint64 m_start;
};

struct Options {
    // Called on the calling thread with the plain bytes done so far; false stops the run.
    std::function<bool(qint64)> progress;
    // Worker threads for the chunks; 0: as many as suit the machine.
    int threads = 0;
};

// Writes the age file of the input's bytes under password (its UTF-8 bytes), with a fresh
// file key, salt and nonce and scrypt's work factor 2^18. Binary, as "age -p" writes it.
Result encode(Input& in, Output& out, const QString& password, const Options& options = {});
// Writes the plain bytes of an age file under password, binary or ASCII-armoured.
Result decode(Input& in, Output& out, const QString& password, const Options& options = {});

// Sets space aside in the open file fd from offset on for bytes more, leaving its size; false
// where the system cannot (AgeSpace_unix.cpp, AgeSpace_win.cpp).
bool reserveFileSpace(int fd, qint64 offset, qint64 bytes);

// True when the first bytes of a file are those of an age file (binary, or armoured after
// blanks); 64 bytes suffice.
bool looksLikeAge(QByteArrayView firstBytes);

// The payload alone behind a header already made (tests make headers of their own):
// a 16-byte nonce of its own, then the STREAM of in under fileKey.
Result encodeWithHeader(Input& in, Output& out, QByteArrayView header, QByteArrayView fileKey,
                        const Options& options = {});

} // namespace Age
