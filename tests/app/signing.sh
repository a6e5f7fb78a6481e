#!/usr/bin/env bash
# The package signed with a certificate made here and thrown away: both programs, the
# uninstaller and the setup carry the signature, and SHA256SUMS checks the downloads.
#   signing.sh BUILD_DIR DIST_DIR PACKAGE_NAME
set -euo pipefail
build=$1 dist=$2 name=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

verify() { # file: the signer must be the test's own certificate
    osslsigncode verify -CAfile cert.pem -in "$1" >verify.log 2>&1 &&
        grep -q 'Subject: .*CN *= *Bravik test signer' verify.log
}

# Unsigned as built without a certificate: the check below can tell.
if [ -f "$dist/$name-setup.exe" ] && verify "$dist/$name-setup.exe"; then
    echo "FAIL: the unsigned setup passes the check"; exit 1
fi

openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
    -subj "/CN=Bravik test signer" 2>/dev/null
printf 'throw away\n' >password
openssl pkcs12 -export -inkey key.pem -in cert.pem -out cert.pfx -passout file:password
BRAVIK_SIGN_PFX=$work/cert.pfx BRAVIK_SIGN_PASSWORD_FILE=$work/password \
    cmake --build "$build" --target windows_package >build.log 2>&1 || { cat build.log; exit 1; }

cmake -E tar xf "$dist/$name.zip"
for file in "$dist/$name-setup.exe" "$name/bravik2000.exe" "$name/bravik2000.com" \
            "$build/package/uninstall.exe"; do
    if ! verify "$file"; then
        echo "FAIL: $file is not signed by the test's certificate"; cat verify.log; exit 1
    fi
done
(cd "$dist" && sha256sum -c SHA256SUMS)
[ "$(wc -l <"$dist/SHA256SUMS")" -eq 2 ] || { echo "FAIL: SHA256SUMS lists other than two files"; exit 1; }
# dist/ is left as a build without a certificate writes it, not signed by a stranger.
cmake --build "$build" --target windows_package >build.log 2>&1 || { cat build.log; exit 1; }
echo "1 passed, 0 failed"
