/*
 * Turns a plain byte stream into an age file under a password, and back. An encode makes a file
 * key, wraps it with scrypt into a header and seals the payload under a key derived from the file
 * key and a nonce; a decode parses the header, unwraps the file key, checks the header's MAC and
 * only then opens the payload. Both directions end in one pipeline: a reader thread fills batches
 * of chunks, pool workers run the cipher, and the calling thread writes the results in order.
 * These threads share one queue under one mutex and one wait condition.
 */
#include "encode/AgeFile.h"

#include "encode/AgeArmor.h"
#include "encode/AgeFormat.h"

#include <QFileDevice>
#include <QIODevice>
#include <QMutex>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <vector>

namespace Age
{

// The switch has no default, so a compiler that warns of unhandled enumerators can point at a new
// one; the return after it serves only values outside the enum.
const char* failureName(Failure failure)
{
    switch (failure) {
    case Failure::None:
        return "none";
    case Failure::ReadFailed:
        return "read-failed";
    case Failure::WriteFailed:
        return "write-failed";
    case Failure::Cancelled:
        return "cancelled";
    case Failure::EmptyPassword:
        return "empty-password";
    case Failure::NoMemory:
        return "no-memory";
    case Failure::NotAge:
        return "not-age";
    case Failure::UnsupportedVersion:
        return "unsupported-version";
    case Failure::HeaderMalformed:
        return "header-malformed";
    case Failure::NonCanonical:
        return "non-canonical";
    case Failure::ScryptNotAlone:
        return "scrypt-not-alone";
    case Failure::WorkFactorTooHigh:
        return "work-factor-too-high";
    case Failure::EncodedForKey:
        return "encoded-for-key";
    case Failure::WrongPassword:
        return "wrong-password";
    case Failure::HeaderAltered:
        return "header-altered";
    case Failure::ArmorMalformed:
        return "armor-malformed";
    case Failure::PayloadDamaged:
        return "payload-damaged";
    case Failure::PayloadTruncated:
        return "payload-truncated";
    case Failure::PayloadTrailing:
        return "payload-trailing";
    }
    return "unknown";
}

qint64 DeviceInput::read(char* data, qint64 maxBytes)
{
    return m_device.read(data, maxBytes);
}

// Counts from the device's present position, so a device already partly read gives only the rest.
// The -1 of a sequential device makes encode() and decode() skip setting space aside.
qint64 DeviceInput::remaining() const
{
    return m_device.isSequential() ? -1 : m_device.size() - m_device.pos();
}

void DeviceOutput::reserve(qint64 bytes)
{
    // The cast gives null for a device that is no file, such as a QBuffer, and the handle is -1
    // for a file that is not open; either way the hint does nothing. The result of
    // reserveFileSpace() is dropped because the writes work without the space set aside.
    auto* file = qobject_cast<QFileDevice*>(&m_device);
    if (file && file->handle() >= 0 && bytes > 0)
        reserveFileSpace(file->handle(), file->pos(), bytes);
}

bool DeviceOutput::write(const char* data, qint64 n)
{
    // QIODevice may take fewer bytes than offered, so the rest is offered again. A count of 0 is a
    // failure too, or the loop could spin for ever.
    while (n > 0) {
        const qint64 done = m_device.write(data, n);
        if (done <= 0)
            return false;
        data += done;
        n -= done;
    }
    return true;
}

// The device need not stand at 0: rewrite() counts its positions from where the device stood here.
DeviceOutput::DeviceOutput(QIODevice& device) : m_device(device), m_start(device.pos()) {}

bool DeviceOutput::canRewrite() const
{
    return !m_device.isSequential();
}

bool DeviceOutput::rewrite(qint64 position, const char* data, qint64 n)
{
    // Only bytes already written may be replaced. With a start of 100 and the device at 1100,
    // position 0 and n 200 end at 300 and pass; position 900 and n 200 end at 1200 and are
    // refused.
    const qint64 end = m_device.pos();
    if (position < 0 || m_start + position + n > end || !m_device.seek(m_start + position))
        return false;
    const bool written = write(data, n);
    // The seek comes first in the condition so that it also runs after a failed write; the next
    // write() then still appends.
    return m_device.seek(end) && written;
}

namespace
{
// Chunks go to the workers eight at a time (half a MiB), so that a task is worth its cost.
constexpr int BatchChunks = 8;
// The longest header line: X25519 and the post-quantum stanzas' arguments fit many times.
constexpr qsizetype MaxHeaderLine = 16 * 1024;
// Together with the cap on line length and on a stanza's body, this bounds the memory a header can
// take before anything in it has been authenticated.
constexpr int MaxStanzas = 1024;

// A key wiped when it goes.
class Secret
{
public:
    Secret() = default;
    explicit Secret(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    // The old key is wiped before the move, which would otherwise release its memory with the
    // bytes still in it.
    Secret& operator=(QByteArray bytes)
    {
        wipe();
        m_bytes = std::move(bytes);
        return *this;
    }
    ~Secret() { wipe(); }
    const QByteArray& bytes() const { return m_bytes; }
    const unsigned char* data() const
    {
        return reinterpret_cast<const unsigned char*>(m_bytes.constData());
    }

private:
    void wipe()
    {
        // The non-const data() detaches a QByteArray whose bytes are shared, and then only the
        // fresh copy is wiped. So keys are moved in, and a copy of bytes() must not outlive its
        // use.
        if (!m_bytes.isEmpty())
            sodium_memzero(m_bytes.data(), size_t(m_bytes.size()));
    }
    QByteArray m_bytes;
};

bool readFully(Input& in, QByteArray& buffer, qint64 n)
{
    // Reads may come back short, so the loop goes on until n bytes or the end. An early end is no
    // failure: the buffer is cut to what came, and callers tell the end by its size. After false
    // the buffer still has n bytes, and its content is not to be used.
    buffer.resize(n);
    qint64 got = 0;
    while (got < n) {
        const qint64 r = in.read(buffer.data() + got, n - got);
        if (r < 0)
            return false;
        if (r == 0)
            break;
        got += r;
    }
    buffer.resize(got);
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isVisible(char c)
{
    // A byte from 0x80 on fails on either kind of char: negative where char is signed, above 0x7e
    // where it is not. Space fails as well, being the separator of arguments.
    return c >= 0x21 && c <= 0x7e;
}

// The padding character '=' is left out on purpose: base64 in the header is unpadded, so padding
// makes the header malformed.
bool isBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// Filled by readHeader() and used by unwrapFileKey(). The MAC covers the header's text as it was
// read, so macInput gathers the lines themselves and is never rebuilt from the parsed stanzas.
struct Header {
    QList<Stanza> stanzas;
    QByteArray macInput; // up to and including "---"
    QByteArray mac;
};

// Reads the header through its MAC line; the input then stands at the payload.
Failure readHeader(Buffered& in, Header& header)
{
    QByteArray line;
    // Sets failure only when it returns false. A line that is cut off by the end of the input and
    // one that is too long both count as a malformed header; only a failed read keeps its own
    // name.
    auto next = [&](Failure& failure) {
        switch (in.readLine(line, MaxHeaderLine)) {
        case Buffered::Line::Complete:
            return true;
        case Buffered::Line::Failed:
            failure = Failure::ReadFailed;
            return false;
        default:
            failure = Failure::HeaderMalformed;
            return false;
        }
    };
    Failure failure = Failure::None;
    if (!next(failure)) {
        // A file shorter than its first line is no age file at all.
        return failure == Failure::ReadFailed || line.startsWith("age-encryption.org/")
                   ? failure
                   : Failure::NotAge;
    }
    static constexpr char Prefix[] = "age-encryption.org/";
    if (!line.startsWith(Prefix))
        return Failure::NotAge;
    // sizeof counts the closing NUL, so one less is the 19 characters of the prefix.
    const QByteArray version = line.sliced(sizeof Prefix - 1);
    // Checked before the comparison with v1, so that "v2" is an unsupported version, while "v1"
    // with a CR behind it is a malformed header.
    if (version.isEmpty() || !std::all_of(version.begin(), version.end(), isVisible))
        return Failure::HeaderMalformed;
    if (version != "v1")
        return Failure::UnsupportedVersion;
    header.macInput = line + '\n';

    for (;;) {
        if (!next(failure))
            return failure;
        if (line.startsWith("---")) {
            // "--- " and 43 characters of unpadded base64, which hold 32 bytes: 43 * 6 = 258 bits,
            // of which 2 are spare. The size is tested before line[3] is read, as the line may be
            // just the three dashes.
            if (header.stanzas.isEmpty() || line.size() != 4 + 43 || line[3] != ' ')
                return Failure::HeaderMalformed;
            const QByteArray text = line.sliced(4);
            if (!std::all_of(text.begin(), text.end(), isBase64Char))
                return Failure::HeaderMalformed;
            std::optional<QByteArray> mac = base64Decode(text);
            if (!mac)
                return Failure::NonCanonical;
            header.mac = *mac;
            header.macInput.append("---");
            return Failure::None;
        }
        if (!line.startsWith("-> ") || header.stanzas.size() >= MaxStanzas)
            return Failure::HeaderMalformed;
        header.macInput.append(line).append('\n');
        Stanza stanza;
        stanza.arguments = line.sliced(3).split(' ');
        // Two spaces in a row, or nothing after the arrow, split into an empty argument and are
        // refused here. Each stanza kept therefore has a first argument, which unwrapFileKey()
        // takes without a check.
        for (const QByteArray& a : std::as_const(stanza.arguments)) {
            if (a.isEmpty() || !std::all_of(a.begin(), a.end(), isVisible))
                return Failure::HeaderMalformed;
        }
        QByteArray body;
        for (;;) {
            if (!next(failure))
                return failure;
            if (line.size() > 64 || !std::all_of(line.begin(), line.end(), isBase64Char))
                return Failure::HeaderMalformed;
            header.macInput.append(line).append('\n');
            body.append(line);
            // The first line shorter than 64 ends the body, and it may be empty. A body of 32
            // bytes is one line of 43 characters; one of 48 bytes fills a line of 64 and needs an
            // empty line after it.
            if (line.size() < 64)
                break;
            if (body.size() > MaxHeaderLine)
                return Failure::HeaderMalformed;
        }
        std::optional<QByteArray> decoded = base64Decode(body);
        if (!decoded)
            return Failure::NonCanonical;
        stanza.body = *decoded;
        header.stanzas.append(stanza);
    }
}

// The work factor's text: decimal, no sign, no leading zero.
int workFactor(const QByteArray& text)
{
    // -1 stands for text that is no proper number, which the caller reports as malformed: "018",
    // "+18" and an empty argument all end here or at the next test.
    if (text.isEmpty() || text[0] < '1' || text[0] > '9')
        return -1;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    // Three digits or more exceed the limit whatever they say, so they are not converted and
    // cannot overflow toInt(); "100" gives MaxWorkFactor + 1 and is reported as too high.
    if (text.size() > 2)
        return MaxWorkFactor + 1;
    return text.toInt();
}

// The file key of a header under password, checked against the header's MAC.
Failure unwrapFileKey(const Header& header, QByteArrayView password, Secret& fileKey)
{
    const Stanza* scrypt = nullptr;
    for (const Stanza& s : header.stanzas) {
        if (s.arguments.first() == "scrypt")
            scrypt = &s;
    }
    // The order of these tests picks the failure: several stanzas without scrypt mean a file for
    // keys, while scrypt beside another stanza, even a second scrypt one, is refused as not alone.
    if (!scrypt)
        return Failure::EncodedForKey;
    if (header.stanzas.size() > 1)
        return Failure::ScryptNotAlone;
    if (scrypt->arguments.size() != 3)
        return Failure::HeaderMalformed;
    const QByteArray& saltText = scrypt->arguments.at(1);
    if (!std::all_of(saltText.begin(), saltText.end(), isBase64Char))
        return Failure::HeaderMalformed;
    const std::optional<QByteArray> salt = base64Decode(saltText);
    if (!salt)
        return Failure::NonCanonical;
    const int logN = workFactor(scrypt->arguments.at(2));
    if (salt->size() != SaltSize || logN < 0 || scrypt->body.size() != FileKeySize + TagSize)
        return Failure::HeaderMalformed;
    // Each step of logN doubles scrypt's cost, so the limit is applied before any derivation
    // starts.
    if (logN > MaxWorkFactor)
        return Failure::WorkFactorTooHigh;
    const Secret wrapKey(scryptWrapKey(password, *salt, logN));
    if (wrapKey.bytes().isEmpty())
        return Failure::NoMemory;
    // The wrapped key's tag is what tells a wrong password, as a key derived from another password
    // does not check.
    std::optional<QByteArray> key = openWithZeroNonce(wrapKey.bytes(), scrypt->body);
    if (!key)
        return Failure::WrongPassword;
    fileKey = std::move(*key);
    // The MAC is keyed from the file key, so it can be checked only now. A mismatch after a good
    // unwrap means that the header's text was changed, not that the password is wrong.
    const QByteArray mac = headerMac(fileKey.bytes(), header.macInput);
    // The sizes are compared first because sodium_memcmp() reads mac.size() bytes from both sides.
    if (header.mac.size() != mac.size() ||
        sodium_memcmp(mac.constData(), header.mac.constData(), size_t(mac.size())) != 0)
        return Failure::HeaderAltered;
    return Failure::None;
}

// Runs work on the calling thread while the output sets aside the given bytes on another.
template <typename Work> auto besideReserve(Output& out, qint64 bytes, Work work)
{
    // The thread works on out by reference, so it is waited for before returning, and later writes
    // cannot overlap reserve(). A size of 0 or -1 (unknown) starts no thread.
    std::unique_ptr<QThread> reserving;
    if (bytes > 0) {
        reserving.reset(QThread::create([&out, bytes] { out.reserve(bytes); }));
        reserving->start();
    }
    auto result = work();
    if (reserving)
        reserving->wait();
    return result;
}

// The plain bytes of a payload of sealed bytes (after its nonce) that is whole.
qint64 plainSize(qint64 sealed)
{
    // Also catches the negative size left when a file ends before its nonce is complete.
    if (sealed < TagSize)
        return -1;
    // Rounded up, since the last chunk may be short. With chunks of 64 KiB and tags of 16 bytes,
    // 100032 sealed bytes are 2 chunks and hold 100032 - 32 = 100000 plain ones.
    const qint64 chunks = (sealed + SealedChunkSize - 1) / SealedChunkSize;
    return sealed - chunks * TagSize;
}

// The reverse of plainSize(). An empty input still has one chunk, which is a tag alone, hence the
// least count of 1: 0 plain bytes give 16 sealed ones, 100000 give 100032.
qint64 sealedSize(qint64 plain)
{
    return plain + qMax<qint64>(1, (plain + ChunkSize - 1) / ChunkSize) * TagSize;
}

// Some chunks and what became of them on a worker.
struct Batch {
    QByteArray in;
    QByteArray out;
    // The payload-wide number of the batch's first chunk; chunk i of the batch takes firstChunk +
    // i into its nonce, so workers need not know of one another.
    quint64 firstChunk = 0;
    bool last = false; // holds the final chunk
    // Set and read under the stream's lock. Until it is set, a submitted batch's output belongs to
    // the worker; after that, to the writer.
    bool done = false;
    qsizetype ready = 0; // bytes of out to write, in order, before the failure if any
    Failure failure = Failure::None;
};

// True when the tag checks for this counter and this last flag. Both go into the nonce, so a chunk
// that was moved, or that is final where it should not be, fails like a damaged one. After false,
// plain holds nothing to use.
bool openChunk(const unsigned char* key, quint64 counter, bool last, const char* sealed,
               qsizetype size, char* plain)
{
    unsigned char nonce[12];
    chunkNonce(counter, last, nonce);
    unsigned long long written = 0;
    return crypto_aead_chacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain),
                                                     &written, nullptr,
                                                     reinterpret_cast<const unsigned char*>(sealed),
                                                     quint64(size), nullptr, 0, nonce, key) == 0;
}

void sealBatch(const unsigned char* key, Batch& b)
{
    // An empty input comes as one empty batch and must still yield a chunk, so the count is at
    // least 1. A batch of 100000 bytes makes chunks of 65536 and 34464 bytes, and out grows by two
    // tags.
    const qsizetype chunks = qMax<qsizetype>(1, (b.in.size() + ChunkSize - 1) / ChunkSize);
    b.out.resize(b.in.size() + chunks * TagSize);
    qsizetype at = 0;
    qsizetype to = 0;
    for (qsizetype i = 0; i < chunks; ++i) {
        const qsizetype size = qMin<qsizetype>(ChunkSize, b.in.size() - at);
        unsigned char nonce[12];
        // Only the last chunk of the last batch is marked final; a full batch in the middle has no
        // final chunk.
        chunkNonce(b.firstChunk + quint64(i), b.last && i == chunks - 1, nonce);
        unsigned long long written = 0;
        crypto_aead_chacha20poly1305_ietf_encrypt(
            reinterpret_cast<unsigned char*>(b.out.data() + to), &written,
            reinterpret_cast<const unsigned char*>(b.in.constData() + at), quint64(size), nullptr,
            0, nullptr, nonce, key);
        at += size;
        to += qsizetype(written);
    }
    b.ready = to;
}

// A chunk that fails as what it should be is tried as the other kind: a final chunk with
// more data behind it, or a middle chunk where the file ends, is a cut or extended file rather
// than a damaged one; its plain text is sound and is written before the failure.
void openBatch(const unsigned char* key, Batch& b)
{
    // Larger than the plain text by the tags; ready, not the size of out, tells the writer how
    // much counts.
    b.out.resize(b.in.size());
    qsizetype at = 0;
    qsizetype to = 0;
    for (quint64 counter = b.firstChunk; at < b.in.size(); ++counter) {
        const qsizetype size = qMin<qsizetype>(SealedChunkSize, b.in.size() - at);
        const bool atEnd = b.last && at + size == b.in.size();
        const char* sealed = b.in.constData() + at;
        char* plain = b.out.data() + to;
        // Fewer bytes than a tag cannot be a chunk, so the payload was cut here.
        if (size < TagSize) {
            b.failure = Failure::PayloadTruncated;
            break;
        }
        if (atEnd) {
            if (openChunk(key, counter, true, sealed, size, plain)) {
                // Only an empty file has an empty last chunk.
                if (size == TagSize && counter != 0)
                    b.failure = Failure::PayloadDamaged;
            } else if (size == SealedChunkSize &&
                       openChunk(key, counter, false, sealed, size, plain)) {
                // Tried only at full size, because a chunk that is not the final one is always
                // full.
                b.failure = Failure::PayloadTruncated;
            } else {
                // A file cut inside a chunk also ends here when at least TagSize bytes of that
                // chunk remain, as no tag checks over part of a chunk.
                b.failure = Failure::PayloadDamaged;
                break;
            }
        } else if (!openChunk(key, counter, false, sealed, size, plain)) {
            if (openChunk(key, counter, true, sealed, size, plain))
                b.failure = Failure::PayloadTrailing;
            else {
                b.failure = Failure::PayloadDamaged;
                break;
            }
        }
        // Reached with a failure set but no break when the chunk did open: its plain bytes are
        // counted into ready first, and the loop ends after that.
        at += size;
        to += size - TagSize;
        if (b.failure != Failure::None)
            break;
    }
    b.ready = to;
}

// Reads batches on a thread of its own, seals or opens them on the workers, and writes them on
// the calling thread in order as they come back, so that reading, the cipher and writing all
// go on at once; a bounded number of batches are on their way at any time.
class Stream
{
public:
    Stream(const Options& options, bool sealing)
        : m_options(options), m_sealing(sealing),
          m_batchBytes(BatchChunks * (sealing ? ChunkSize : SealedChunkSize))
    {
        // At least 2 and at most 8 workers unless the caller asks for a number. The queue takes
        // twice as many batches, so that workers find the next one waiting.
        const int threads =
            options.threads > 0 ? options.threads : qBound(2, QThread::idealThreadCount(), 8);
        m_pool.setMaxThreadCount(threads);
        m_maxInFlight = threads * 2;
    }
    // Tasks use the lock and the wait condition, which are declared after the pool and so
    // destroyed before it. They must have ended before the members go.
    ~Stream() { m_pool.waitForDone(); }

    Result run(Input& in, Output& out, const Secret& key)
    {
        std::unique_ptr<QThread> reader(QThread::create([&] { readAll(in, key); }));
        reader->start();
        // Runs on the calling thread and returns early on a failed write, a bad batch or a cancel,
        // with the reader perhaps still at work.
        Result result = writeAll(out);
        {
            QMutexLocker locked(&m_lock);
            // The reader may be waiting for room that the writer will no longer make; this wakes
            // it and ends submit(). A read already under way is still waited for.
            m_stop = true;
            m_changed.wakeAll();
        }
        // The reader goes first, since it may start a last task until it ends; then the pool.
        // After both, nothing uses the key or the input, and m_readFailure can be read without the
        // lock.
        reader->wait();
        m_pool.waitForDone();
        // A failure from the writer's side comes first, as it concerns data before the point where
        // reading stopped.
        if (result.failure == Failure::None)
            result.failure = m_readFailure;
        return result;
    }

private:
    std::shared_ptr<Batch> fresh()
    {
        QMutexLocker locked(&m_lock);
        if (m_spare.empty())
            return std::make_shared<Batch>();
        std::shared_ptr<Batch> b = std::move(m_spare.back());
        m_spare.pop_back();
        // The buffers keep their memory for the next use; in, out and firstChunk are overwritten
        // before they are read.
        b->done = false;
        b->last = false;
        b->ready = 0;
        b->failure = Failure::None;
        return b;
    }

    // The reader: each batch goes out once the next one is read, so it knows whether it holds
    // the final chunk.
    void readAll(Input& in, const Secret& key)
    {
        Failure failure = Failure::None;
        std::shared_ptr<Batch> pending = fresh();
        // An empty sealed payload is cut short, because even an empty file has a final chunk. An
        // empty plain input is fine and goes on as one empty batch.
        if (!readFully(in, pending->in, m_batchBytes))
            failure = Failure::ReadFailed;
        else if (!m_sealing && pending->in.isEmpty())
            failure = Failure::PayloadTruncated;
        for (quint64 counter = 0; failure == Failure::None; counter += BatchChunks) {
            std::shared_ptr<Batch> next = fresh();
            // The batch still pending is dropped on a failed read, since whether it is the last
            // cannot be known. Those submitted before it are still written.
            if (!readFully(in, next->in, m_batchBytes)) {
                failure = Failure::ReadFailed;
                break;
            }
            pending->firstChunk = counter;
            // With 600000 plain bytes the batches are 524288, 75712 and 0: the empty third read
            // makes the second the last, with firstChunk 8.
            pending->last = next->in.isEmpty();
            // Reading last after the hand-over is no race: workers leave it alone, and only
            // fresh(), called on this thread, resets it.
            if (!submit(pending, key) || pending->last)
                break;
            pending = next;
        }
        QMutexLocker locked(&m_lock);
        m_readFailure = failure;
        // Set on every way out of the loop; without it the writer would wait for ever on an empty
        // queue.
        m_readerDone = true;
        m_changed.wakeAll();
    }

    // Waits for room, then hands the batch to a worker; false when the run is over.
    bool submit(const std::shared_ptr<Batch>& b, const Secret& key)
    {
        {
            QMutexLocker locked(&m_lock);
            while (!m_stop && qsizetype(m_queue.size()) >= m_maxInFlight)
                m_changed.wait(&m_lock);
            if (m_stop)
                return false;
            // Queued before the task starts and by this thread alone, so the queue has the order
            // of reading whichever worker finishes first.
            m_queue.push_back(b);
        }
        const bool sealing = m_sealing;
        // A bare pointer into the caller's Secret, which must outlive the tasks; run() waits for
        // the pool before it returns. The batch is held by a shared pointer, as the writer may be
        // gone first.
        const unsigned char* k = key.data();
        m_pool.start([this, b, sealing, k] {
            if (sealing)
                sealBatch(k, *b);
            else
                openBatch(k, *b);
            // The cipher ran without the lock. Taking it to set done makes the output, ready and
            // failure visible to the writer.
            QMutexLocker locked(&m_lock);
            b->done = true;
            m_changed.wakeAll();
        });
        return true;
    }

    // The writer: the batches in order, each once it is done, until the reader has ended and
    // none is left, or a failure.
    Result writeAll(Output& out)
    {
        Result result;
        for (;;) {
            std::shared_ptr<Batch> b;
            {
                QMutexLocker locked(&m_lock);
                // With an empty queue this waits for the reader to end, otherwise for the front
                // batch alone: if the second batch is done first, it waits its turn.
                while (!(m_queue.empty() ? m_readerDone : m_queue.front()->done))
                    m_changed.wait(&m_lock);
                if (m_queue.empty())
                    return result;
                b = m_queue.front();
                m_queue.pop_front();
                // Taking a batch out makes room, for which the reader may be waiting in submit().
                m_changed.wakeAll();
            }
            // Written before the batch's failure is looked at, so the chunks that opened reach the
            // output even when a later one did not.
            if (b->ready > 0 && !out.write(b->out.constData(), b->ready)) {
                result.failure = Failure::WriteFailed;
                return result;
            }
            result.plainBytes += m_sealing ? b->in.size() : b->ready;
            if (b->failure != Failure::None) {
                result.failure = b->failure;
                return result;
            }
            // Called without the lock, so a slow callback holds up neither the reader nor the
            // workers. The bytes it is told of are already written.
            if (m_options.progress && !m_options.progress(result.plainBytes)) {
                result.failure = Failure::Cancelled;
                return result;
            }
            QMutexLocker locked(&m_lock);
            m_spare.push_back(std::move(b));
        }
    }

    const Options& m_options;
    const bool m_sealing;
    const qint64 m_batchBytes;
    qsizetype m_maxInFlight = 2;
    QThreadPool m_pool;
    QMutex m_lock;
    QWaitCondition m_changed;
    std::deque<std::shared_ptr<Batch>> m_queue;
    std::vector<std::shared_ptr<Batch>> m_spare;
    bool m_stop = false;
    bool m_readerDone = false;
    Failure m_readFailure = Failure::None;
};

Result runStream(Input& in, Output& out, const Secret& key, bool sealing, const Options& options)
{
    Stream stream(options, sealing);
    return stream.run(in, out, key);
}

Result decodeFrom(Buffered& in, qint64 total, Output& out, QByteArrayView password,
                  const Options& options)
{
    Header header;
    if (const Failure f = readHeader(in, header); f != Failure::None)
        return {f, 0};
    Secret fileKey;
    // The plain text's size is known from a binary file's; its space is set aside meanwhile.
    const qint64 left = total < 0 ? -1 : total - in.consumed();
    // consumed() leaves out bytes buffered beyond the header, so left is the nonce and the payload
    // exactly. An unknown or too short size becomes -1, and no space is set aside.
    const qint64 plain = left < 0 ? -1 : plainSize(left - NonceSize);
    if (const Failure f =
            besideReserve(out, plain, [&] { return unwrapFileKey(header, password, fileKey); });
        f != Failure::None)
        return {f, 0};
    QByteArray nonce;
    if (!readFully(in, nonce, NonceSize))
        return {Failure::ReadFailed, 0};
    if (nonce.size() < NonceSize)
        return {Failure::PayloadTruncated, 0};
    const Secret key(payloadKey(fileKey.bytes(), nonce));
    return runStream(in, out, key, false, options);
}
} // namespace

// The header is written as given and not checked; that it wraps this fileKey is up to the caller.
Result encodeWithHeader(Input& in, Output& out, QByteArrayView header, QByteArrayView fileKey,
                        const Options& options)
{
    if (!cryptoReady())
        return {Failure::NoMemory, 0};
    const QByteArray nonce = randomBytes(NonceSize);
    if (!out.write(header.data(), header.size()) || !out.write(nonce.constData(), nonce.size()))
        return {Failure::WriteFailed, 0};
    const Secret key(payloadKey(fileKey, nonce));
    return runStream(in, out, key, true, options);
}

Result encode(Input& in, Output& out, const QString& password, const Options& options)
{
    if (password.isEmpty())
        return {Failure::EmptyPassword, 0};
    if (!cryptoReady())
        return {Failure::NoMemory, 0};
    const Secret utf8(password.toUtf8());
    const Secret fileKey(randomBytes(FileKeySize));
    // Asked before the stream starts to read, as it would shrink with each read.
    const qint64 plain = in.remaining();
    const qint64 headerSize = scryptHeaderSize(EncodeWorkFactor);
    const qint64 total = plain < 0 ? -1 : headerSize + NonceSize + sealedSize(plain);
    const auto makeHeader = [&] {
        return scryptHeader(fileKey.bytes(), utf8.bytes(), randomBytes(SaltSize), EncodeWorkFactor);
    };
    // Without rewrite() the header must be written first, so scrypt has to finish before the
    // payload can start.
    if (!out.canRewrite()) {
        const QByteArray header = besideReserve(out, total, makeHeader);
        if (header.isEmpty())
            return {Failure::NoMemory, 0};
        return encodeWithHeader(in, out, header, fileKey.bytes(), options);
    }

    // The payload's key does not depend on scrypt's: seal the payload behind room for the
    // header while scrypt runs, and write the header last. The header's length is fixed.
    QByteArray header;
    // Set on the deriving thread and read by the progress callback on this one, hence atomic. The
    // header itself is read only after the thread has been waited for.
    std::atomic<bool> headerFailed = false;
    std::unique_ptr<QThread> deriving(QThread::create([&] {
        header = makeHeader();
        headerFailed = header.isEmpty();
    }));
    deriving->start();
    // The thread writes to locals of this function, so every return, the early ones too, has to
    // wait for it. Declared after them, the guard runs before they are destroyed.
    const auto derived = qScopeGuard([&] { deriving->wait(); });
    if (total > 0)
        out.reserve(total);
    Options sealing = options;
    // Stops the payload soon after the header could not be made, instead of sealing the whole
    // input for nothing.
    sealing.progress = [&](qint64 done) {
        return !headerFailed && (!options.progress || options.progress(done));
    };
    const QByteArray nonce = randomBytes(NonceSize);
    // Zeros hold the header's place until the end. A run that stops before the rewrite leaves a
    // file that decode() refuses as not age.
    const QByteArray room(headerSize, '\0');
    if (!out.write(room.constData(), room.size()) || !out.write(nonce.constData(), nonce.size()))
        return {Failure::WriteFailed, 0};
    // The temporary key lives until the whole statement ends, and by then runStream() has waited
    // for its workers.
    Result r = runStream(in, out, Secret(payloadKey(fileKey.bytes(), nonce)), true, sealing);
    deriving->wait();
    // Looked at before r, because a failed header stops the stream through the callback and would
    // show there as Cancelled.
    if (header.isEmpty())
        return {Failure::NoMemory, r.plainBytes};
    if (!r)
        return r;
    Q_ASSERT(header.size() == headerSize);
    if (!out.rewrite(0, header.constData(), header.size()))
        return {Failure::WriteFailed, r.plainBytes};
    return r;
}

Result decode(Input& in, Output& out, const QString& password, const Options& options)
{
    if (!cryptoReady())
        return {Failure::NoMemory, 0};
    const Secret utf8(password.toUtf8());
    // Taken before fill() reads from the input, so that it counts from the same start as
    // consumed().
    const qint64 total = in.remaining();
    Buffered raw(in);
    // An empty input is no failure here: nothing is buffered, and decodeFrom() then reports
    // NotAge.
    if (!raw.fill(1))
        return {Failure::ReadFailed, 0};
    const QByteArrayView first = raw.buffered();
    // A binary file starts with its version line; anything blank or a dash is armour.
    if (!first.isEmpty() && (first[0] == '-' || isBlank(first[0]))) {
        ArmorInput armor(raw);
        if (!armor.begin())
            return {armor.failure(), 0};
        Buffered decoded(armor);
        // The -1 stands for a size that is not worked out through the armour, so no space is set
        // aside.
        Result r = decodeFrom(decoded, -1, out, utf8.bytes(), options);
        // The armour's own failure is the cause of what it cut short.
        if (r.failure != Failure::None && armor.failure() != Failure::None)
            r.failure = armor.failure();
        return r;
    }
    return decodeFrom(raw, total, out, utf8.bytes(), options);
}

// Only a look at the start, with no check of the version or of anything behind it. The binary form
// must begin at the first byte; blanks are skipped only before armour, and a view of nothing but
// blanks gives false.
bool looksLikeAge(QByteArrayView firstBytes)
{
    if (firstBytes.startsWith("age-encryption.org/"))
        return true;
    qsizetype at = 0;
    while (at < firstBytes.size() && isBlank(firstBytes[at]))
        ++at;
    return firstBytes.sliced(at).startsWith(ArmorBegin);
}

} // namespace Age
