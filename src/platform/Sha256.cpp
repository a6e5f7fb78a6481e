/*
 * Hashes one byte range in a single call through a temporary Sha256.
 */
#include "platform/Sha256.h"

QByteArray Sha256::of(QByteArrayView bytes)
{
    Sha256 hash;
    hash.add(bytes);
    return hash.result();
}
