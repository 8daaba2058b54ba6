#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch root and checks it as the desktop sees
# it: files in their places, a valid menu entry, and the installed program starting.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
Build=build/package
Root="$Build/root"

Fail() {
    echo "Package check failed: $*" >&2
    exit 1
}

echo "== Debian package: build"
cmake -S . -B "$Build" -DCMAKE_BUILD_TYPE=Release -DBITLOOM_TESTS=OFF -DBITLOOM_BENCH=OFF \
    -DBITLOOM_HARDENING=ON
# BITLOOM_JOBS caps the parallel jobs on a shared machine.
cmake --build "$Build" -j "${BITLOOM_JOBS:-$(nproc)}"
rm -f "$Build"/bitloom_*.deb
(cd "$Build" && cpack -G DEB)
Debs=("$Build"/bitloom_*.deb)
[ ${#Debs[@]} -eq 1 ] && [ -f "${Debs[0]}" ] || Fail "expected one bitloom_*.deb, found: ${Debs[*]}"
Deb="${Debs[0]}"

echo "== Debian package: control fields"
[ "$(dpkg-deb -f "$Deb" Package)" = bitloom ] || Fail "package name"
Depends="$(dpkg-deb -f "$Deb" Depends)"
Needed="$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$Depends")"
for Library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
    grep -Fqx "$Library" <<<"$Needed" || Fail "Depends lacks $Library: $Depends"
done
# Every dependency names a package that this system can install.
apt-get install --simulate --no-install-recommends "$PWD/$Deb" >/dev/null \
    || Fail "the dependencies cannot be met: $Depends"

echo "== Debian package: lintian"
# Debian's own check of a package: no error and no warning; the information tags are shown.
Lintian="$(lintian --info --display-info --pedantic "$Deb" 2>&1)" || true
echo "$Lintian" | grep -Ev '^N:|^running with root privileges' || true
if grep -E '^[EW]: ' <<<"$Lintian" >/dev/null; then
    Fail "lintian reports errors or warnings"
fi

echo "== Debian package: files where the desktop looks for them"
rm -rf "$Root"
dpkg-deb -x "$Deb" "$Root"
if dpkg-deb -c "$Deb" | awk '{ print $6 }' | grep -Ev '^\./(usr(/.*)?)?$'; then
    Fail "files outside /usr"
fi
# The indexes of the menu and the icon theme belong to the system, which rebuilds them.
for Index in usr/share/applications/mimeinfo.cache usr/share/icons/hicolor/icon-theme.cache; do
    [ ! -e "$Root/$Index" ] || Fail "the package holds /$Index"
done
Expect() {
    [ -f "$Root/$1" ] || Fail "/$1 is not installed"
}
Expect usr/bin/Bitloom
[ -x "$Root/usr/bin/Bitloom" ] || Fail "/usr/bin/Bitloom is not executable"
Entry="$Root/usr/share/applications/Bitloom.desktop"
Expect usr/share/applications/Bitloom.desktop
Pages=(Bitloom)
# The command-line tool and its page belong in the package whenever the build makes the tool.
Targets="$(cmake --build "$Build" --target help)"
if grep -Eq '^\.\.\. bitloom$' <<<"$Targets"; then
    Expect usr/bin/bitloom
    [ -x "$Root/usr/bin/bitloom" ] || Fail "/usr/bin/bitloom is not executable"
    Expect usr/share/thumbnailers/bitloom.thumbnailer
    grep -Fqx libspng0 <<<"$Needed" || Fail "Depends lacks libspng0: $Depends"
    Pages+=(bitloom)
    Thumbnailer="$Root/usr/share/thumbnailers/bitloom.thumbnailer"
fi
for Page in "${Pages[@]}"; do
    Expect "usr/share/man/man1/$Page.1.gz"
    Warnings="$(zcat "$Root/usr/share/man/man1/$Page.1.gz" | groff -man -ww -z 2>&1)"
    [ -z "$Warnings" ] || Fail "the manual page $Page.1 has faults: $Warnings"
done
# The licence and the changelog, where Debian looks for them: the copyright file in the
# machine-readable format, and a changelog whose newest entry is this package's version.
Expect usr/share/doc/bitloom/copyright
Copyright="$Root/usr/share/doc/bitloom/copyright"
[ "$(head -n 1 "$Copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] \
    || Fail "the copyright file is not in the machine-readable format"
grep -Fqx "License: Expat" "$Copyright" || Fail "the copyright file names no Expat licence"
grep -Fq "$(sed -n 's/^Permission/Permission/p' LICENSE)" "$Copyright" \
    || Fail "the copyright file lacks the licence's text"
Expect usr/share/doc/bitloom/changelog.Debian.gz
Changelog="$Root/usr/share/doc/bitloom/changelog.Debian.gz"
[ "$(od -An -tx1 -j3 -N5 "$Changelog" | tr -d ' \n')" = 0000000000 ] \
    || Fail "the changelog is compressed with a name or a time stamp (gzip -n)"
ChangelogVersion="$(zcat "$Changelog" | dpkg-parsechangelog -l - -S Version)" \
    || Fail "dpkg-parsechangelog cannot read the changelog"
[ "$ChangelogVersion" = "$(dpkg-deb -f "$Deb" Version)" ] \
    || Fail "the changelog is for $ChangelogVersion, the package is $(dpkg-deb -f "$Deb" Version)"
PngSize() {
    # Width and height from the PNG header, as "WxH".
    od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'
}
for Size in 32 64 96 128 256 512; do
    Icon="usr/share/icons/hicolor/${Size}x${Size}/apps/Bitloom.png"
    Expect "$Icon"
    [ "$(head -c 8 "$Root/$Icon" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] \
        || Fail "/$Icon is no PNG file"
    [ "$(PngSize "$Root/$Icon")" = "${Size}x${Size}" ] || Fail "/$Icon is $(PngSize "$Root/$Icon")"
    # The icon's background is transparent: the file has alpha (colour type 4 or 6) or a
    # transparent entry in its colour table (a tRNS chunk).
    ColourType="$(od -An -tu1 -j25 -N1 "$Root/$Icon" | tr -d ' ')"
    case "$ColourType" in
    4 | 6) ;;
    *) grep -aq tRNS "$Root/$Icon" || Fail "/$Icon has no transparency (colour type $ColourType)" ;;
    esac
done

echo "== Debian package: the programs are hardened and stripped"
for Program in "$Root"/usr/bin/*; do
    Name="/usr/bin/${Program##*/}"
    Dynamic="$(readelf -dW "$Program")"
    grep -Eq '\(FLAGS_1\).*\<NOW\>.*\<PIE\>' <<<"$Dynamic" \
        || Fail "$Name is not a position-independent program bound at start (-z now, PIE)"
    readelf -lW "$Program" | grep -q GNU_RELRO || Fail "$Name has no read-only relocations (-z relro)"
    Imports="$(nm -D --undefined-only "$Program")"
    grep -q '__stack_chk_fail' <<<"$Imports" || Fail "$Name has no stack protector"
    grep -Eq '__[a-z]+_chk\>' <<<"$(grep -v __stack_chk_fail <<<"$Imports")" \
        || Fail "$Name calls no fortified C library function (_FORTIFY_SOURCE)"
    if readelf -SW "$Program" | grep -Eq ' \.(comment|note) '; then
        Fail "$Name keeps its .comment or .note section"
    fi
done

echo "== Debian package: the menu entry"
desktop-file-validate "$Entry" || Fail "desktop-file-validate refuses the entry"
Field() {
    sed -n "s/^$1=//p" "$Entry"
}
[ "$(Field Exec)" = "Bitloom %f" ] || Fail "Exec is '$(Field Exec)'"
[ -x "$Root/usr/bin/$(Field TryExec)" ] || Fail "TryExec names no installed program"
[ -f "$Root/usr/share/icons/hicolor/32x32/apps/$(Field Icon).png" ] || Fail "Icon names no icon"
for Type in image/bmp image/x-bmp image/x-xpixmap image/x-xpm; do
    grep -q "\(^\|;\)$Type;" <<<"$(Field MimeType)" || Fail "MimeType lacks $Type"
done
grep -q "\(^\|;\)Graphics;" <<<"$(Field Categories)" || Fail "Categories lacks Graphics"

if [ -n "${Thumbnailer:-}" ]; then
    echo "== Debian package: the thumbnailer entry"
    # A key file of one group, as file managers read it: the group line first, then keys.
    [ "$(head -n 1 "$Thumbnailer")" = "[Thumbnailer Entry]" ] \
        || Fail "the thumbnailer entry does not begin with its group"
    if tail -n +2 "$Thumbnailer" | grep -Ev '^(#.*|[A-Za-z][A-Za-z0-9-]*=.*|)$'; then
        Fail "the thumbnailer entry has lines that are neither keys nor comments"
    fi
    Key() {
        sed -n "s/^$1=//p" "$Thumbnailer"
    }
    for Name in TryExec Exec MimeType; do
        [ "$(Key "$Name" | wc -l)" -eq 1 ] || Fail "the thumbnailer entry has no single $Name"
    done
    [ -x "$Root/usr/bin/$(Key TryExec)" ] || Fail "TryExec of the thumbnailer names no program"
    [ "$(Key Exec)" = "bitloom --thumbnail %s %i %o" ] || Fail "Exec is '$(Key Exec)'"
    for Type in image/bmp image/x-bmp image/x-ms-bmp image/x-xpixmap image/x-xpm; do
        grep -q "\(^\|;\)$Type;" <<<"$(Key MimeType)" || Fail "MimeType lacks $Type"
    done
    # Run as GNOME's thumbnail code runs an entry: the Exec line split into words as a shell
    # would, the field codes replaced inside each word, the program found on the PATH, and,
    # where bubblewrap can make one, inside the same sandbox: /usr and the library cache
    # read-only, the input bound read-only into a writable scratch /tmp that receives the
    # thumbnail, no network and no other name space shared.
    Scratch="$(mktemp -d)"
    trap 'rm -rf "$Scratch"' EXIT
    Programs="$Scratch/programs"
    mkdir "$Programs"
    ln -s "$PWD/$Root/usr/bin/$(Key TryExec)" "$Programs/$(Key TryExec)"
    mapfile -t Words < <(xargs printf '%s\n' <<<"$(Key Exec)")
    Sandbox=(bwrap --ro-bind /usr /usr --ro-bind /etc/ld.so.cache /etc/ld.so.cache)
    for Folder in bin lib64 lib sbin; do
        if [ -L "/$Folder" ] && [ "$(readlink -f "/$Folder")" = "/usr/$Folder" ]; then
            Sandbox+=(--symlink "/usr/$Folder" "/$Folder")
        elif [ -e "/$Folder" ]; then
            Sandbox+=(--ro-bind "/$Folder" "/$Folder")
        fi
    done
    # The package is unpacked, not installed: its programs come in read-only beside /usr.
    Sandbox+=(--proc /proc --dev /dev --chdir / --setenv GIO_USE_VFS local --unshare-all
        --die-with-parent --ro-bind "$PWD/$Root/usr/bin" /run/package/bin
        --setenv PATH /run/package/bin:/usr/bin:/bin)
    if command -v bwrap >/dev/null && "${Sandbox[@]}" true 2>/dev/null; then
        UseSandbox=1
    else
        UseSandbox=0
        echo "bubblewrap cannot make a sandbox here: the thumbnailer runs without one"
    fi
    UriOf() {
        # A file URI as GLib makes it: every byte but the unreserved ones and "/" as %XX.
        local Path="$1" Uri="file://" Char I
        local LC_ALL=C
        for ((I = 0; I < ${#Path}; I++)); do
            Char="${Path:I:1}"
            case "$Char" in
            [A-Za-z0-9/._~!\$\&\'\(\)*+,\;=:@-]) Uri+="$Char" ;;
            *) Uri+="$(printf '%%%02X' "'$Char")" ;;
            esac
        done
        printf '%s' "$Uri"
    }
    Expand() {
        # Sets Expanded to one word of Exec with %s, %i, %u, %o and %% replaced, and notes
        # whether it named the input and the output; another code only loses its "%".
        local Word="$1" Size="$2" In="$3" Out="$4"
        Expanded=""
        while [[ "$Word" == *%* ]]; do
            Expanded+="${Word%%\%*}"
            Word="${Word#*%}"
            case "${Word:0:1}" in
            s) Expanded+="$Size" ;;
            i)
                Expanded+="$In"
                GotInput=1
                ;;
            u)
                Expanded+="$(UriOf "$In")"
                GotInput=1
                ;;
            o)
                Expanded+="$Out"
                GotOutput=1
                ;;
            %) Expanded+="%" ;;
            *) continue ;;
            esac
            Word="${Word:1}"
        done
        Expanded+="$Word"
    }
    Thumbnail() {
        # Makes the thumbnail of $1 at size $2 as the desktop would, into the file ThumbnailFile.
        local Input="$1" Size="$2" Work InsideIn InsideOut Word Left Command=()
        # The desktop names every file by its whole path.
        [[ "$Input" == /* ]] || Input="$PWD/$Input"
        Work="$(mktemp -d "$Scratch/run.XXXXXX")"
        GotInput=0
        GotOutput=0
        if [ "$UseSandbox" = 1 ]; then
            InsideIn="/tmp/gnome-desktop-file-to-thumbnail.${Input##*.}"
            InsideOut=/tmp/gnome-desktop-thumbnailer.png
            ThumbnailFile="$Work/gnome-desktop-thumbnailer.png"
            Command=("${Sandbox[@]}" --bind "$Work" /tmp --ro-bind "$Input" "$InsideIn")
        else
            InsideIn="$Input"
            ThumbnailFile="$Work/.gnome_desktop_thumbnail.png"
            InsideOut="$ThumbnailFile"
            # Without the sandbox the output is made, empty, before the thumbnailer runs.
            : >"$ThumbnailFile"
            Command=(env PATH="$Programs:$PATH")
        fi
        for Word in "${Words[@]}"; do
            Expand "$Word" "$Size" "$InsideIn" "$InsideOut"
            Command+=("$Expanded")
        done
        [ "$GotInput" = 1 ] && [ "$GotOutput" = 1 ] \
            || Fail "the thumbnailer's Exec names no input or no output: $(Key Exec)"
        "${Command[@]}" </dev/null >"$Work.log" 2>&1 \
            || Fail "the thumbnailer failed on $Input at $Size: $(cat "$Work.log")"
        if [ "$UseSandbox" = 1 ]; then
            # The folder is removed afterwards, so the thumbnailer may leave nothing else in it.
            Left="$(cd "$Work" && find . -mindepth 1 ! -name gnome-desktop-thumbnailer.png \
                ! -name "${InsideIn#/tmp/}")"
            [ -z "$Left" ] || Fail "the thumbnailer left files beside its output: $Left"
        fi
    }
    Icon="$Scratch/an icon.xpm"
    "$Root/usr/bin/bitloom" -q --to xpm -o "$Icon" resources/BitloomIcon.bmp \
        || Fail "the installed bitloom cannot convert the icon"
    Picture="$Scratch/a picture.xpm"
    "$Root/usr/bin/bitloom" -q --to xpm -o "$Picture" resources/Bitloom.bmp \
        || Fail "the installed bitloom cannot convert the picture"
    # Input, size asked for, and the thumbnail's size: the 153 x 139 picture scaled down with
    # its aspect kept, the 32 x 32 icon never enlarged.
    for Case in "resources/Bitloom.bmp|128|128x116" "resources/Bitloom.bmp|256|153x139" \
        "resources/BitloomIcon.bmp|16|16x16" "$Icon|16|16x16" "$Icon|128|32x32" \
        "$Picture|128|128x116"; do
        IFS='|' read -r File Size Want <<<"$Case"
        Thumbnail "$File" "$Size"
        [ "$(head -c 8 "$ThumbnailFile" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] \
            || Fail "the thumbnail of $File at $Size is no PNG file"
        [ "$(PngSize "$ThumbnailFile")" = "$Want" ] \
            || Fail "the thumbnail of $File at $Size is $(PngSize "$ThumbnailFile"), not $Want"
    done
    if [ "$UseSandbox" = 1 ]; then
        echo "Every thumbnail was made inside the sandbox"
    fi
fi

echo "== Debian package: the installed program starts"
if ldd "$Root/usr/bin/Bitloom" | grep 'not found'; then
    Fail "libraries of the installed program are missing"
fi
Version="$(QT_QPA_PLATFORM=offscreen "$Root/usr/bin/Bitloom" --version)" \
    || Fail "the installed program does not start"
grep -Eq '^Bitloom [0-9]+\.[0-9]+' <<<"$Version" || Fail "it answered --version with '$Version'"
echo "Package $Deb is fine: $Version"
