# The libraries of the Windows build, cross-built from Debian's source packages
# with mingw-w64 into a cache inside the build folder; sourced by the scripts.
#
#   ostrel_windows_deps BUILD_DIR   -> installs into BUILD_DIR/deps/prefix
#
# A library whose stamp is there is not built again. The sources come from
# `apt-get source`, which checks them against the signed archive indexes.

OSTREL_WINDOWS_PACKAGES=(
    g++-mingw-w64-x86-64-posix libgcrypt-mingw-w64-dev libz-mingw-w64-dev
    dpkg-dev autoconf automake libtool tcl wine wine64
    # the MSI: wixl builds it, msibuild (msitools) finishes it
    wixl msitools
    # JSON (header-only): its headers are copied into the cache
    nlohmann-json3-dev
)
OSTREL_MINGW_TRIPLET=x86_64-w64-mingw32

# Adds deb-src entries that copy the machine's Debian entries, so that
# `apt-get source` finds the same archive and the same signing key.
ostrel_enable_debian_sources() {
    local list=/etc/apt/sources.list.d/ostrel-deb-src.sources sudo=()
    if [[ $(id -u) -ne 0 ]]; then
        sudo=(sudo)
    fi
    if apt-cache showsrc libsodium 2>/dev/null | grep -q '^Package:'; then
        return 0
    fi
    if [[ ! -f $list ]]; then
        {
            local file
            for file in /etc/apt/sources.list.d/*.sources; do
                [[ -f $file && $file != "$list" ]] || continue
                grep -q 'debian' "$file" || continue
                sed -n 's/^Types:[[:space:]]*deb$/Types: deb-src/; /^#/d; p' "$file"
                echo
            done
            if [[ -f /etc/apt/sources.list ]]; then
                # One-line entries become deb822 stanzas with the same options.
                awk '$1 == "deb" && /debian/ {
                    signed = ""
                    if ($2 ~ /^\[/) {
                        match($0, /signed-by=[^] ]*/)
                        if (RSTART) signed = substr($0, RSTART + 10, RLENGTH - 10)
                        sub(/\[[^]]*\][[:space:]]*/, "")
                    }
                    printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents:", $2, $3
                    for (i = 4; i <= NF; i++) printf " %s", $i
                    printf "\n"
                    if (signed != "") printf "Signed-By: %s\n", signed
                    printf "\n"
                }' /etc/apt/sources.list
            fi
        } | "${sudo[@]}" tee "$list" >/dev/null
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
}

# Unpacks the source package $1 into the current folder (once) and prints its folder.
ostrel_fetch_source() {
    local package=$1 folder
    folder=$(find . -maxdepth 1 -type d -name "$package-[0-9]*" | head -n1)
    if [[ -z $folder ]]; then
        # A version that a mirror no longer holds gives way to the next older one.
        local version
        if ! apt-get source -qq "$package" >&2; then
            for version in $(apt-cache showsrc "$package" | awk '/^Version:/ { print $2 }' |
                sort -r -V); do
                apt-get source -qq "$package=$version" >&2 && break
            done
        fi
        folder=$(find . -maxdepth 1 -type d -name "$package-[0-9]*" | head -n1)
    fi
    [[ -n $folder ]] || { echo "apt-get source $package gave no source folder" >&2; return 1; }
    echo "$PWD/${folder#./}"
}

ostrel_windows_deps() (
    set -euo pipefail
    local build_dir=$1
    local deps=$build_dir/deps
    local prefix=$deps/prefix
    local toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
    local jobs
    jobs=$(nproc)
    mkdir -p "$deps/src" "$prefix"
    deps=$(cd "$deps" && pwd)
    prefix=$deps/prefix

    local cmake_cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX="$prefix" -DOSTREL_WINDOWS_DEPS="$prefix" -DBUILD_SHARED_LIBS=OFF)

    # Configures, builds and installs the CMake project in SOURCE for Windows, then
    # leaves the stamp NAME:  cross_build NAME SOURCE [CMAKE_OPTION...]
    cross_build() {
        local name=$1 source=$2
        shift 2
        rm -rf "$deps/build-$name"
        cmake -S "$source" -B "$deps/build-$name" "${cmake_cross[@]}" "$@" >/dev/null
        cmake --build "$deps/build-$name" -j"$jobs" >/dev/null
        cmake --install "$deps/build-$name" >/dev/null
        touch "$prefix/.$name"
    }

    if [[ ! -f $prefix/.googletest ]]; then
        echo "== Windows dependencies: GoogleTest"
        cross_build googletest /usr/src/googletest -Dgtest_force_shared_crt=ON
    fi

    local need_sources=0 library
    for library in libsodium curl libssh sqlite3; do
        [[ -f $prefix/.$library ]] || need_sources=1
    done
    if ((need_sources)); then
        ostrel_enable_debian_sources
    fi

    if [[ ! -f $prefix/.libsodium ]]; then
        echo "== Windows dependencies: libsodium"
        local source
        source=$(cd "$deps/src" && ostrel_fetch_source libsodium)
        rm -rf "$deps/build-libsodium" && mkdir -p "$deps/build-libsodium"
        if [[ ! -x $source/configure ]]; then
            (cd "$source" && autoreconf -fi >/dev/null 2>&1)
        fi
        (cd "$deps/build-libsodium" &&
            "$source/configure" --host=$OSTREL_MINGW_TRIPLET --prefix="$prefix" \
                --disable-shared --enable-static --disable-dependency-tracking \
                CC=$OSTREL_MINGW_TRIPLET-gcc-posix >/dev/null &&
            make -j"$jobs" -C src/libsodium >/dev/null &&
            make -C src/libsodium install >/dev/null &&
            make install-pkgconfigDATA >/dev/null)
        touch "$prefix/.libsodium"
    fi

    if [[ ! -f $prefix/.curl ]]; then
        echo "== Windows dependencies: libcurl (Schannel)"
        local source
        source=$(cd "$deps/src" && ostrel_fetch_source curl)
        cross_build curl "$source" \
            -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF \
            -DCURL_USE_LIBSSH=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
            -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_GSSAPI=OFF \
            -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_DISABLE_TELNET=ON \
            -DCURL_DISABLE_DICT=ON -DCURL_DISABLE_FILE=ON -DCURL_DISABLE_TFTP=ON \
            -DCURL_DISABLE_RTSP=ON -DCURL_DISABLE_POP3=ON -DCURL_DISABLE_IMAP=ON \
            -DCURL_DISABLE_SMTP=ON -DCURL_DISABLE_GOPHER=ON -DCURL_DISABLE_MQTT=ON \
            -DCURL_DISABLE_SMB=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
            -DENABLE_MANUAL=OFF -DCURL_STATICLIB=ON -DCURL_CA_PATH=none \
            -DCURL_CA_BUNDLE=none
    fi

    if [[ ! -f $prefix/.libssh ]]; then
        echo "== Windows dependencies: libssh (libgcrypt, zlib)"
        local source
        source=$(cd "$deps/src" && ostrel_fetch_source libssh)
        cross_build libssh "$source" \
            -DWITH_GCRYPT=ON -DWITH_ZLIB=ON -DWITH_GSSAPI=OFF -DWITH_NACL=OFF \
            -DWITH_SERVER=OFF -DWITH_EXAMPLES=OFF -DWITH_PCAP=OFF -DUNIT_TESTING=OFF \
            -DCLIENT_TESTING=OFF -DSERVER_TESTING=OFF -DWITH_SYMBOL_VERSIONING=OFF
    fi

    # SQLite for the test back office and the generator: the amalgamation is made
    # with the source's own (native) build, then compiled for Windows alone.
    if [[ ! -f $prefix/.sqlite3 ]]; then
        echo "== Windows dependencies: SQLite"
        local source
        source=$(cd "$deps/src" && ostrel_fetch_source sqlite3)
        rm -rf "$deps/build-sqlite3" && mkdir -p "$deps/build-sqlite3"
        (cd "$deps/build-sqlite3" &&
            "$source/configure" --disable-tcl --disable-readline >/dev/null &&
            make sqlite3.c >/dev/null &&
            $OSTREL_MINGW_TRIPLET-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -c sqlite3.c -o sqlite3.o &&
            $OSTREL_MINGW_TRIPLET-gcc-ar-posix rcs libsqlite3.a sqlite3.o)
        mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
        cp "$deps/build-sqlite3/sqlite3.h" "$prefix/include/"
        cp "$deps/build-sqlite3/libsqlite3.a" "$prefix/lib/"
        printf '%s\n' "prefix=$prefix" 'Name: SQLite' 'Description: SQL database engine' \
            'Version: 3' 'Libs: -L${prefix}/lib -lsqlite3' 'Cflags: -I${prefix}/include' \
            >"$prefix/lib/pkgconfig/sqlite3.pc"
        touch "$prefix/.sqlite3"
    fi

    # nlohmann/json is header-only: Debian's headers are copied into the cache with a
    # pkg-config file of their own, so the build never reads the Linux /usr/include.
    if [[ ! -f $prefix/.nlohmann-json ]]; then
        echo "== Windows dependencies: nlohmann/json (headers)"
        mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
        rm -rf "$prefix/include/nlohmann"
        cp -r /usr/include/nlohmann "$prefix/include/"
        printf '%s\n' "prefix=$prefix" 'Name: nlohmann_json' 'Description: JSON for Modern C++' \
            'Version: 3' 'Cflags: -I${prefix}/include' >"$prefix/lib/pkgconfig/nlohmann_json.pc"
        touch "$prefix/.nlohmann-json"
    fi
)
