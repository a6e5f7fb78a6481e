#pragma once
// SHA-256, as standard tools print it: 64 lowercase hex digits. The system's own library does
// the work (OpenSSL's libcrypto on Linux, CNG on Windows), with the processor's SHA
// instructions where it has them.
#include <QByteArray>
#include <QByteArrayView>

#include <memory>

class Sha256
{
public:
    Sha256();
    ~Sha256();
    // A moved-from hash may only be assigned to or destroyed.
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Adds the next bytes of the data being hashed.
    void add(QByteArrayView bytes);
    // The hash of everything added since construction or the last result(); the object then
    // starts again with no data.
    QByteArray result();

    // The hash of one byte range.
    static QByteArray of(QByteArrayView bytes);

    // A hash is this many hex digits long.
    static constexpr int HexLength = 64;

    // Frees what the library keeps for the calling thread. A thread of our own that hashed
    // calls it as its last step: the library's own clean-up runs only once the thread has
    // ended, which may be after whoever waited for it has gone on and the program ended.
    static void releaseThread();

private:
    struct State;
    std::unique_ptr<State> m_state;
};
