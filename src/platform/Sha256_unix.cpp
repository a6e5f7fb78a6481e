#include "platform/Sha256.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <QtGlobal>

// libcrypto's calls fail only when it cannot allocate its state or find its own SHA-256;
// a hash that silently goes missing would be worse than stopping.
static void check(int result, const char* call)
{
    if (result != 1)
        qFatal("SHA-256: %s failed", call);
}

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    State() : context(EVP_MD_CTX_new())
    {
        if (!context)
            qFatal("SHA-256: EVP_MD_CTX_new failed");
        start();
    }
    ~State() { EVP_MD_CTX_free(context); }
    void start() { check(EVP_DigestInit_ex(context, EVP_sha256(), nullptr), "EVP_DigestInit_ex"); }
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::add(QByteArrayView bytes)
{
    if (!bytes.isEmpty())
        check(EVP_DigestUpdate(m_state->context, bytes.data(), size_t(bytes.size())),
              "EVP_DigestUpdate");
}

QByteArray Sha256::result()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    check(EVP_DigestFinal_ex(m_state->context, digest, &length), "EVP_DigestFinal_ex");
    m_state->start();
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
}

void Sha256::releaseThread()
{
    OPENSSL_thread_stop();
}
