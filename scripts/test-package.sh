#!/usr/bin/env bash
# Builds the Debian packages, unpacks each into a scratch root and checks it as the desktop and
# Debian see it: files in their places, lintian, a valid menu entry, the installed program
# starting. Then it installs the library, its development files and the GdkPixbuf loader into
# this system, uses them as a program would, and removes them again, with whatever apt brought
# along, even when a check fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
Build=build/package
Root="$Build/root"
Scratch="$(mktemp -d)"
Sudo=""
if [ "$(id -u)" -ne 0 ]; then
    Sudo="sudo"
fi

Fail() {
    echo "Package check failed: $*" >&2
    exit 1
}

# The packages this run installed into the system, and those that were there before it.
Installed=()
Before=""
Cleanup() {
    local Status=$?
    if [ ${#Installed[@]} -gt 0 ]; then
        echo "== Debian packages: removing what the check installed"
        RemoveInstalled || Status=1
    fi
    rm -rf "$Scratch"
    exit "$Status"
}
RemoveInstalled() {
    # Whatever apt brought along goes as well; what was there before stays.
    local Added
    Added="$(comm -13 <(printf '%s\n' "$Before") <(InstalledPackages))"
    Installed=()
    if [ -n "$Added" ]; then
        # shellcheck disable=SC2086
        $Sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q $Added >"$Scratch/purge.log" 2>&1 \
            || {
                echo "apt cannot remove $Added: $(tail -n 20 "$Scratch/purge.log")" >&2
                return 1
            }
    fi
}
InstalledPackages() {
    dpkg-query -W -f '${db:Status-Abbrev} ${binary:Package}\n' | awk '$1 == "ii" { print $2 }' | sort
}
trap Cleanup EXIT

echo "== Debian package: build"
cmake -S . -B "$Build" -DCMAKE_BUILD_TYPE=Release -DBITLOOM_TESTS=OFF -DBITLOOM_BENCH=OFF \
    -DBITLOOM_HARDENING=ON -DCMAKE_INSTALL_PREFIX=/usr
# BITLOOM_JOBS caps the parallel jobs on a shared machine.
cmake --build "$Build" -j "${BITLOOM_JOBS:-$(nproc)}"
rm -f "$Build"/*.deb
(cd "$Build" && cpack -G DEB)
# The library's packages are made whenever the build makes the library, the loader's whenever
# it makes the loader.
Targets="$(cmake --build "$Build" --target help)"
HasTarget() {
    grep -Eq "^\.\.\. $1\$" <<<"$Targets"
}
Packages=(bitloom)
if HasTarget bitloom_library; then
    Packages+=(libbitloom1 libbitloom-dev)
fi
if HasTarget pixbufloader-bitloom; then
    Packages+=(bitloom-gdk-pixbuf)
fi
declare -A DebOf RootOf
for Package in "${Packages[@]}"; do
    Debs=("$Build/${Package}_"*.deb)
    [ ${#Debs[@]} -eq 1 ] && [ -f "${Debs[0]}" ] \
        || Fail "expected one ${Package}_*.deb, found: ${Debs[*]}"
    DebOf[$Package]="${Debs[0]}"
    RootOf[$Package]="$Build/roots/$Package"
done
RootOf[bitloom]="$Root"
All=("$Build"/*.deb)
[ ${#All[@]} -eq ${#Packages[@]} ] || Fail "cpack made other packages as well: ${All[*]}"
Deb="${DebOf[bitloom]}"
DebVersion="$(dpkg-deb -f "$Deb" Version)"
Multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
LibDir="usr/lib/$Multiarch"

echo "== Debian package: control fields"
[ "$(dpkg-deb -f "$Deb" Package)" = bitloom ] || Fail "package name"
Depends="$(dpkg-deb -f "$Deb" Depends)"
Needed="$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$Depends")"
for Library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
    grep -Fqx "$Library" <<<"$Needed" || Fail "Depends lacks $Library: $Depends"
done
# Every field that each package's control file must have, with the value it must have.
declare -A SectionOf=([bitloom]=graphics [libbitloom1]=libs [libbitloom-dev]=libdevel
    [bitloom-gdk-pixbuf]=graphics)
for Package in "${Packages[@]}"; do
    File="${DebOf[$Package]}"
    [ "$(dpkg-deb -f "$File" Package)" = "$Package" ] || Fail "$File is not named $Package"
    [ "$(dpkg-deb -f "$File" Version)" = "$DebVersion" ] || Fail "$Package is not of version $DebVersion"
    [ "$(dpkg-deb -f "$File" Source)" = bitloom ] || Fail "$Package does not name its source bitloom"
    [ "$(dpkg-deb -f "$File" Section)" = "${SectionOf[$Package]}" ] \
        || Fail "$Package is in section $(dpkg-deb -f "$File" Section), not ${SectionOf[$Package]}"
done
# Every dependency names a package that this system can install, or one of these packages.
DebPaths=()
for Package in "${Packages[@]}"; do
    DebPaths+=("$PWD/${DebOf[$Package]}")
done
apt-get install --simulate --no-install-recommends "${DebPaths[@]}" >/dev/null \
    || Fail "the dependencies of ${Packages[*]} cannot be met"
# The programs come without the library: it is a package of its own.
if dpkg-deb -c "$Deb" | awk '{ print $6 }' | grep -E 'libbitloom|bitloom\.h|bitloom\.pc|pixbufloader'; then
    Fail "the bitloom package holds files of the library or the loader"
fi

echo "== Debian packages: lintian"
# Debian's own check of a package: no error and no warning; the information tags are shown.
for Package in "${Packages[@]}"; do
    echo "-- $Package"
    Lintian="$(lintian --info --display-info --pedantic "${DebOf[$Package]}" 2>&1)" || true
    echo "$Lintian" | grep -Ev '^N:|^running with root privileges' || true
    if grep -E '^[EW]: ' <<<"$Lintian" >/dev/null; then
        Fail "lintian reports errors or warnings on $Package"
    fi
done

echo "== Debian package: files where the desktop looks for them"
rm -rf "$Root" "$Build/roots"
for Package in "${Packages[@]}"; do
    mkdir -p "${RootOf[$Package]}"
    dpkg-deb -x "${DebOf[$Package]}" "${RootOf[$Package]}"
    if dpkg-deb -c "${DebOf[$Package]}" | awk '{ print $6 }' | grep -Ev '^\./(usr(/.*)?)?$'; then
        Fail "$Package has files outside /usr"
    fi
done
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
if HasTarget bitloom; then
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
# The licence and the changelog of every package, where Debian looks for them: the copyright
# file in the machine-readable format, and a changelog whose newest entry is this version.
for Package in "${Packages[@]}"; do
    Docs="${RootOf[$Package]}/usr/share/doc/$Package"
    Copyright="$Docs/copyright"
    [ -f "$Copyright" ] || Fail "$Package has no /usr/share/doc/$Package/copyright"
    [ "$(head -n 1 "$Copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] \
        || Fail "the copyright file of $Package is not in the machine-readable format"
    grep -Fqx "License: Expat" "$Copyright" || Fail "the copyright file of $Package names no Expat licence"
    grep -Fq "$(sed -n 's/^Permission/Permission/p' LICENSE)" "$Copyright" \
        || Fail "the copyright file of $Package lacks the licence's text"
    Changelog="$Docs/changelog.Debian.gz"
    [ -f "$Changelog" ] || Fail "$Package has no /usr/share/doc/$Package/changelog.Debian.gz"
    [ "$(od -An -tx1 -j3 -N5 "$Changelog" | tr -d ' \n')" = 0000000000 ] \
        || Fail "the changelog of $Package is compressed with a name or a time stamp (gzip -n)"
    ChangelogVersion="$(zcat "$Changelog" | dpkg-parsechangelog -l - -S Version)" \
        || Fail "dpkg-parsechangelog cannot read the changelog of $Package"
    [ "$ChangelogVersion" = "$DebVersion" ] \
        || Fail "the changelog of $Package is for $ChangelogVersion, the package is $DebVersion"
done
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

echo "== Debian packages: the programs and libraries are hardened and stripped"
for Package in "${Packages[@]}"; do
    while IFS= read -r -d '' Binary; do
        [ "$(head -c 4 "$Binary" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ] || continue
        Name="${Binary#"${RootOf[$Package]}"} of $Package"
        Dynamic="$(readelf -dW "$Binary")"
        # A shared object is position-independent by its nature; a program must be built so.
        case "$Binary" in
        */usr/bin/*) Flags='\(FLAGS_1\).*\<NOW\>.*\<PIE\>' ;;
        *) Flags='\(FLAGS_1\).*\<NOW\>' ;;
        esac
        grep -Eq "$Flags" <<<"$Dynamic" || Fail "$Name is not bound at start (-z now, PIE for programs)"
        ! grep -q '(TEXTREL)' <<<"$Dynamic" || Fail "$Name has relocations in its code (no -fPIC)"
        readelf -lW "$Binary" | grep -q GNU_RELRO || Fail "$Name has no read-only relocations (-z relro)"
        Imports="$(nm -D --undefined-only "$Binary")"
        grep -q '__stack_chk_fail' <<<"$Imports" || Fail "$Name has no stack protector"
        # A program calls some fortified function; the library and the loader may have none
        # left to check at run time (every size is known or unknown to the compiler), so for
        # them the flag itself is checked below.
        case "$Binary" in
        */usr/bin/*)
            grep -Eq '__[a-z]+_chk\>' <<<"$(grep -v __stack_chk_fail <<<"$Imports")" \
                || Fail "$Name calls no fortified C library function (_FORTIFY_SOURCE)"
            ;;
        esac
        Sections="$(readelf -SW "$Binary")"
        if grep -Eq ' \.(comment|note) ' <<<"$Sections"; then
            Fail "$Name keeps its .comment or .note section"
        fi
        if grep -Eq ' \.(symtab|debug_[a-z]+) ' <<<"$Sections"; then
            Fail "$Name is not stripped"
        fi
    done < <(find "${RootOf[$Package]}" -type f -print0)
done
# Every file of the build was compiled with the hardening flags, fortification included.
Unhardened="$(python3 -c '
import json, sys
for Entry in json.load(open(sys.argv[1])):
    Command = Entry.get("command") or " ".join(Entry["arguments"])
    if "-D_FORTIFY_SOURCE=2" not in Command or "-fstack-protector-strong" not in Command:
        print(Entry["file"])
' "$Build/compile_commands.json")"
[ -z "$Unhardened" ] || Fail "compiled without _FORTIFY_SOURCE or the stack protector: $Unhardened"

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
echo "The installed program answers: $Version"

if HasTarget bitloom_library; then
    echo "== Debian packages: the library and its development files"
    # The library's own version, which its build sets.
    LibraryVersion="$(sed -n 's/^set(BITLOOM_LIBRARY_VERSION \(.*\))$/\1/p' lib/CMakeLists.txt)"
    [ -n "$LibraryVersion" ] || Fail "lib/CMakeLists.txt sets no BITLOOM_LIBRARY_VERSION"
    Library="${RootOf[libbitloom1]}/$LibDir/libbitloom.so.$LibraryVersion"
    [ -f "$Library" ] || Fail "libbitloom1 has no /$LibDir/libbitloom.so.$LibraryVersion"
    [ "$(readlink "${RootOf[libbitloom1]}/$LibDir/libbitloom.so.1")" = libbitloom.so.$LibraryVersion ] \
        || Fail "libbitloom1 has no link /$LibDir/libbitloom.so.1 to the library"
    Soname="$(readelf -dW "$Library" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')"
    [ "$Soname" = libbitloom.so.1 ] || Fail "the library's soname is '$Soname'"
    # Only the library, its link and its documents: the rest belongs to the -dev package.
    Others="$(cd "${RootOf[libbitloom1]}" && find . ! -type d ! -path './usr/share/*' \
        ! -path "./$LibDir/libbitloom.so.1" ! -path "./$LibDir/libbitloom.so.$LibraryVersion")"
    [ -z "$Others" ] || Fail "libbitloom1 holds other files: $Others"
    [ "$(dpkg-deb -f "${DebOf[libbitloom1]}" Multi-Arch)" = same ] \
        || Fail "libbitloom1 is not Multi-Arch: same"
    Control="$Scratch/libbitloom1.control"
    dpkg-deb -e "${DebOf[libbitloom1]}" "$Control"
    # Dependants get a versioned dependency, and dpkg's trigger makes the library cache again.
    [ "$(cat "$Control/shlibs")" = "libbitloom 1 libbitloom1 (>= ${DebVersion%-*})" ] \
        || Fail "the shlibs file says: $(cat "$Control/shlibs")"
    grep -Fqx 'activate-noawait ldconfig' "$Control/triggers" \
        || Fail "libbitloom1 does not activate the ldconfig trigger"
    for Script in preinst postinst prerm postrm; do
        [ ! -e "$Control/$Script" ] || Fail "libbitloom1 has a $Script script"
    done
    # The symbols file lists exactly what the library exports, the version node included.
    [ "$(head -n 1 "$Control/symbols")" = "libbitloom.so.1 libbitloom1 #MINVER#" ] \
        || Fail "the symbols file begins with: $(head -n 1 "$Control/symbols")"
    Listed="$(sed -n 's/^ \([^ ]*\) .*/\1/p' "$Control/symbols" | sort)"
    Exported="$(nm -D --defined-only "$Library" \
        | awk '{ Name = $3; sub("@@", "@", Name); if (Name !~ /@/) Name = Name "@" Name; print Name }' | sort)"
    [ "$Listed" = "$Exported" ] || Fail "the symbols file does not list what the library exports:
$(diff <(echo "$Listed") <(echo "$Exported"))"

    Dev="${RootOf[libbitloom-dev]}"
    cmp -s "$Dev/usr/include/bitloom.h" lib/bitloom.h || Fail "libbitloom-dev has no /usr/include/bitloom.h"
    [ "$(readlink "$Dev/$LibDir/libbitloom.so")" = libbitloom.so.1 ] \
        || Fail "libbitloom-dev has no link /$LibDir/libbitloom.so to the library's soname"
    Pc="$Dev/$LibDir/pkgconfig/bitloom.pc"
    [ -f "$Pc" ] || Fail "libbitloom-dev has no /$LibDir/pkgconfig/bitloom.pc"
    for Pair in "prefix|/usr" "libdir|/$LibDir" "includedir|/usr/include"; do
        IFS='|' read -r Variable Want <<<"$Pair"
        [ "$(pkg-config --variable="$Variable" "$Pc")" = "$Want" ] \
            || Fail "bitloom.pc has $Variable=$(pkg-config --variable="$Variable" "$Pc"), not $Want"
    done
    grep -Fq "libbitloom1 (= $DebVersion)" <<<"$(dpkg-deb -f "${DebOf[libbitloom-dev]}" Depends)" \
        || Fail "libbitloom-dev does not depend on libbitloom1 (= $DebVersion)"
fi

if HasTarget pixbufloader-bitloom; then
    echo "== Debian packages: the GdkPixbuf loader"
    ModuleDir="$(pkg-config --variable=gdk_pixbuf_moduledir gdk-pixbuf-2.0)"
    LoaderFile="$ModuleDir/libpixbufloader-bitloom.so"
    Others="$(cd "${RootOf[bitloom-gdk-pixbuf]}" && find . ! -type d ! -path './usr/share/*' \
        ! -path ".$LoaderFile")"
    [ -f "${RootOf[bitloom-gdk-pixbuf]}$LoaderFile" ] || Fail "bitloom-gdk-pixbuf has no $LoaderFile"
    [ -z "$Others" ] || Fail "bitloom-gdk-pixbuf holds other files: $Others"
    LoaderDepends="$(dpkg-deb -f "${DebOf[bitloom-gdk-pixbuf]}" Depends | sed 's/ *([^)]*)//g; s/, */\n/g')"
    for Library in libbitloom1 libgdk-pixbuf-2.0-0; do
        grep -Fqx "$Library" <<<"$LoaderDepends" || Fail "bitloom-gdk-pixbuf does not depend on $Library"
    done
    # GdkPixbuf's package makes the cache again when a loader comes or goes (a dpkg trigger on
    # its loader folder), so the loader needs no script of its own.
    Triggers="$(dpkg-query --control-path libgdk-pixbuf-2.0-0 triggers)"
    grep -Eqx "interest(-noawait)? $ModuleDir" "$Triggers" \
        || Fail "libgdk-pixbuf-2.0-0 has no trigger on $ModuleDir: the loader would need its own scripts"
    Control="$Scratch/loader.control"
    dpkg-deb -e "${DebOf[bitloom-gdk-pixbuf]}" "$Control"
    for Script in preinst postinst prerm postrm; do
        [ ! -e "$Control/$Script" ] || Fail "bitloom-gdk-pixbuf has a $Script script"
    done
fi

Ours=()
for Package in libbitloom1 libbitloom-dev bitloom-gdk-pixbuf; do
    [ -n "${DebOf[$Package]:-}" ] && Ours+=("$Package")
done
if [ ${#Ours[@]} -gt 0 ]; then
    echo "== Debian packages: installed into this system and used (${Ours[*]})"
    # Fails with Text when a package of Ours is installed, in any state but "not installed".
    FailIfInstalled() {
        local Package State
        for Package in "${Ours[@]}"; do
            State="$(dpkg-query -W -f '${db:Status-Abbrev}' "$Package" 2>/dev/null)" || true
            case "$State" in
            "" | un*) ;;
            *) Fail "$Package $1 ($State)" ;;
            esac
        done
    }
    FailIfInstalled "is on this system already: remove it, as this check installs and removes it"
    Cache="$(pkg-config --variable=gdk_pixbuf_cache_file gdk-pixbuf-2.0)"
    Before="$(InstalledPackages)"
    Installed=("${Ours[@]}")
    Paths=()
    for Package in "${Ours[@]}"; do
        Paths+=("$PWD/${DebOf[$Package]}")
    done
    $Sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${Paths[@]}" >"$Scratch/apt.log" 2>&1 || Fail "apt cannot install them: $(tail -n 20 "$Scratch/apt.log")"
    for Package in "${Ours[@]}"; do
        [ "$(dpkg-query -W -f '${db:Status-Abbrev}' "$Package")" = "ii " ] || Fail "$Package is not installed"
    done
    ldconfig -p | grep -Fq "libbitloom.so.1 (" || Fail "the library cache does not know libbitloom.so.1"

    # A C program on the installed development files, built as the library's README says.
    cat >"$Scratch/decode.c" <<'EOF'
/* Decodes a file with libbitloom and writes "WIDTH HEIGHT\n" and its RGBA rows. */
#include <bitloom.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        return 64;
    }
    FILE* in = fopen(argv[1], "rb");
    if (in == NULL) {
        return 66;
    }
    size_t size = 0, capacity = 4096;
    unsigned char* bytes = malloc(capacity);
    size_t got;
    while (bytes != NULL && (got = fread(bytes + size, 1, capacity - size, in)) > 0) {
        size += got;
        if (size == capacity) {
            capacity *= 2;
            unsigned char* larger = realloc(bytes, capacity);
            if (larger == NULL) {
                free(bytes);
            }
            bytes = larger;
        }
    }
    fclose(in);
    if (bytes == NULL) {
        return 70;
    }
    bitloom_image* image = NULL;
    bitloom_error code = bitloom_decode(bytes, size, NULL, &image);
    free(bytes);
    if (code != BITLOOM_OK) {
        fprintf(stderr, "%s: %s\n", bitloom_error_message(code), bitloom_last_error());
        return 2;
    }
    FILE* out = fopen(argv[2], "wb");
    if (out == NULL) {
        return 73;
    }
    fprintf(out, "%u %u\n", (unsigned)image->width, (unsigned)image->height);
    for (uint32_t y = 0; y < image->height; ++y) {
        fwrite(image->pixels + y * image->stride, 4, image->width, out);
    }
    bitloom_image_free(image);
    return fclose(out) == 0 ? 0 : 74;
}
EOF
    # shellcheck disable=SC2046
    cc -std=c99 -Wall -Wextra -Werror -o "$Scratch/decode" "$Scratch/decode.c" \
        $(pkg-config --cflags --libs bitloom) || Fail "a C program does not build with pkg-config's flags"
    # /lib may be a link to /usr/lib: the file found is compared, not the path.
    Found="$(ldd "$Scratch/decode" | awk '$1 == "libbitloom.so.1" { print $3 }')"
    [ -n "$Found" ] && [ "$(readlink -f "$Found")" = "/$LibDir/libbitloom.so.$LibraryVersion" ] \
        || Fail "the C program does not find the installed library: $(ldd "$Scratch/decode")"

    # The same pictures three ways: the converter's PNG file read by GdkPixbuf's own PNG
    # reader, the C program's rows, and the installed loader through the system's cache, fed
    # the whole file and pieces of five bytes. A file the converter refuses is refused by both.
    # Debian's own Python, which has the GObject bindings of python3-gi, whatever else is first
    # on the PATH.
    Python=/usr/bin/python3
    cat >"$Scratch/pixbuf.py" <<'EOF'
import sys

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib


def Rows(Pixbuf):
    # Width, height and the RGBA rows without the padding between them.
    if not Pixbuf.get_has_alpha():
        Pixbuf = Pixbuf.add_alpha(False, 0, 0, 0)
    Width, Height, Stride = Pixbuf.get_width(), Pixbuf.get_height(), Pixbuf.get_rowstride()
    Data = Pixbuf.read_pixel_bytes().get_data()
    return Width, Height, b"".join(Data[Y * Stride : Y * Stride + Width * 4] for Y in range(Height))


def Load(Bytes, Piece):
    # The loader named "bitloom", found through the cache GdkPixbuf reads by default.
    Loader = GdkPixbuf.PixbufLoader.new_with_type("bitloom")
    try:
        for Start in range(0, len(Bytes), Piece):
            Loader.write(Bytes[Start : Start + Piece])
        Loader.close()
    except GLib.Error:
        try:
            Loader.close()
        except GLib.Error:
            pass
        raise
    return Loader.get_pixbuf()


if sys.argv[1] == "formats":
    for Format in GdkPixbuf.Pixbuf.get_formats():
        print(Format.get_name(), *Format.get_mime_types())
    sys.exit(0)

Failures = Checked = 0
for Line in open(sys.argv[2], encoding="utf-8"):
    Kind, File, Reference, Raw = Line.rstrip("\n").split("\t")
    Bytes = open(File, "rb").read()
    Checked += 1
    for Piece in (max(len(Bytes), 1), 5):
        try:
            Got = Rows(Load(Bytes, Piece))
        except GLib.Error as Error:
            if Kind != "bad" or not Error.message:
                print(f"{File} in pieces of {Piece}: refused: {Error.message!r}")
                Failures += 1
            continue
        if Kind == "bad":
            print(f"{File} in pieces of {Piece}: loaded, but the converter refuses it")
            Failures += 1
            continue
        Want = Rows(GdkPixbuf.Pixbuf.new_from_file(Reference))
        if Got != Want:
            print(f"{File} in pieces of {Piece}: other pixels than the converter's PNG file")
            Failures += 1
    if Kind == "good":
        with open(Raw, "rb") as Stream:
            Width, Height = (int(Word) for Word in Stream.readline().split())
            if (Width, Height, Stream.read()) != Want:
                print(f"{File}: the C program decodes other pixels than the converter's PNG file")
                Failures += 1
print(f"{Checked} files, {Failures} faults")
sys.exit(1 if Failures else 0)
EOF
    Cases="$Scratch/cases.tsv"
    : >"$Cases"
    Good=0
    Bad=0
    for File in resources/*.bmp tests/data/xpm/*.xpm tests/data/bmpsuite/[gqb]/*.bmp; do
        Case="$Scratch/case.$((Good + Bad))"
        if "$Root/usr/bin/bitloom" -q --to png -o "$Case.png" "$File" 2>/dev/null; then
            "$Scratch/decode" "$File" "$Case.rgba" 2>"$Case.log" \
                || Fail "the C program refuses $File, which the converter takes: $(cat "$Case.log")"
            printf 'good\t%s\t%s\t%s\n' "$File" "$Case.png" "$Case.rgba" >>"$Cases"
            Good=$((Good + 1))
        else
            Code=0
            "$Scratch/decode" "$File" "$Case.rgba" 2>"$Case.log" || Code=$?
            [ "$Code" = 2 ] && [ -s "$Case.log" ] \
                || Fail "the C program does not refuse $File with the library's message (exit $Code)"
            printf 'bad\t%s\t-\t-\n' "$File" >>"$Cases"
            Bad=$((Bad + 1))
        fi
    done
    [ "$Good" -gt 0 ] && [ "$Bad" -gt 0 ] || Fail "the corpus has no good or no bad files"
    echo "The C program decodes the $Good files the converter takes and refuses the other $Bad"
    if [ -n "${DebOf[bitloom-gdk-pixbuf]:-}" ]; then
        grep -Fq "\"$LoaderFile\"" "$Cache" || Fail "$Cache does not list the installed loader"
        Formats="$("$Python" "$Scratch/pixbuf.py" formats)"
        grep -Eq '^bitloom .*image/x-xpixmap' <<<"$Formats" \
            || Fail "GdkPixbuf does not offer the loader for XPM files: $Formats"
        "$Python" "$Scratch/pixbuf.py" check "$Cases" || Fail "the installed loader does not load as the converter does"
    else
        echo "No loader was built: the C program alone was checked on $Good good and $Bad bad files"
    fi

    echo "== Debian packages: removed again"
    RemoveInstalled || Fail "the packages cannot be removed"
    FailIfInstalled "is still on this system"
    ! grep -Fq "libpixbufloader-bitloom.so" "$Cache" || Fail "$Cache still lists the loader"
    ! "$Python" "$Scratch/pixbuf.py" formats | grep -q '^bitloom ' || Fail "GdkPixbuf still offers the loader"
    ! ldconfig -p | grep -Fq "libbitloom.so.1 (" || Fail "the library cache still knows libbitloom.so.1"
    echo "Installed, used and removed: ${Ours[*]}"
fi
echo "Packages ${Packages[*]} are fine"
