#!/usr/bin/env bash
# Fetches the age test vectors (C2SP's CCTV collection, as the npm package cctv-age) once per
# machine into a cache outside the checkout, checked against the integrity the registry
# published for this version, and lays each vector out as a file of its own in
# $BRAVIK_CACHE/cctv-age-0.2.0/testdata. Without npm or the registry it says so and leaves
# nothing, so that the test skips; a package that does not match is an error.
#   BRAVIK_CACHE  where the cache lives (default /var/cache/bravik2000)
set -euo pipefail
version=0.2.0
integrity='sha512-1fiGAaWr+snqgu8+uCC7qPeApAuueOESET2npKe0FVLY+Huf+Kkia89Rybx/uoGNCml31SgAjiQIeFOY4K3New=='
cache=${BRAVIK_CACHE:-/var/cache/bravik2000}
dir=$cache/cctv-age-$version
stamp=$dir/.bravik-complete

[ -f "$stamp" ] && exit 0
for tool in npm node; do
    if ! command -v $tool >/dev/null; then
        echo "age-vectors.sh: no $tool here; the test vectors are not fetched"
        exit 0
    fi
done
mkdir -p "$cache"
exec 9>"$cache/.lock-cctv-age"
flock 9
[ -f "$stamp" ] && exit 0
work=$(mktemp -d "$cache/work-cctv-age.XXXXXX")
trap 'rm -rf "$work"' EXIT
if ! (cd "$work" && npm pack --silent "cctv-age@$version" >pack.log 2>&1); then
    echo "age-vectors.sh: npm could not fetch cctv-age@$version (no registry?):"
    tail -5 "$work/pack.log"
    exit 0
fi
tarball=$work/cctv-age-$version.tgz
got="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
if [ "$got" != "$integrity" ]; then
    echo "age-vectors.sh: cctv-age-$version.tgz is not the published package: $got" >&2
    exit 1
fi
tar -xzf "$tarball" -C "$work"
rm -rf "$dir"
mkdir -p "$dir/testdata"
# The package holds the vectors as exports of one module, a byte array each.
node --input-type=module -e '
import fs from "fs";
const [module, out] = process.argv.slice(1);
const vectors = await import(module);
let n = 0;
for (const [name, bytes] of Object.entries(vectors)) {
    if (!/^[a-z0-9_]+$/.test(name) || !(bytes instanceof Uint8Array))
        throw new Error("unexpected export " + name);
    fs.writeFileSync(out + "/" + name, bytes);
    ++n;
}
console.log("age-vectors.sh: " + n + " vectors in " + out);
' "file://$work/package/index.js" "$dir/testdata"
date -u +%FT%TZ >"$stamp"
