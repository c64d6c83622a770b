#!/usr/bin/env bash
# The installed program: what `cmake --install` lays out, staged with DESTDIR,
# and how that tree runs for a user with an empty registry store, from a
# program folder the user cannot write, and with parts of it missing.
#   installed-program.sh BUILD-DIR SOURCE-DIR stage|cli|damaged|window|window-damaged|no-state
# "stage" installs into BUILD-DIR/install-test (the others use that tree).
set -uo pipefail

build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
case_name=$3
root=$build/install-test
stage=$root/stage
prefix=/usr/local
installed=$stage$prefix
failures=0

fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
finish() {
    if [ $failures -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "all checks passed"
    exit 0
}

# The program folder under the prefix, as GNUInstallDirs placed it.
program_folder() {
    local libdir
    libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
    echo "$installed/${libdir:-lib}/lumetta"
}

# A user of our own: empty home, store and state folders, and the sample
# photo as photo.jpg in the home folder. As root, the
# program runs as nobody, for whom the root-owned folder is read-only; as
# anyone else the folder's write bits are taken away.
make_user() {
    user_home=$(mktemp -d "$root/user.XXXXXX")
    chmod 755 "$user_home"
    mkdir -p "$user_home/config" "$user_home/state"
    cp "$source/data/samples/landscape.jpg" "$user_home/photo.jpg"
    if [ "$(id -u)" -eq 0 ]; then
        chown -R nobody:nogroup "$user_home"
    fi
}
as_user() {
    local run=()
    if [ "$(id -u)" -eq 0 ]; then
        run=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    # In sanitizer builds leaks are the other tests' business: an exit code
    # changed by a leak report would hide the one under test here.
    env -u LUMETTA_REGISTRY HOME="$user_home" XDG_CONFIG_HOME="$user_home/config" \
        XDG_STATE_HOME="$user_home/state" TMPDIR="$user_home" \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "${run[@]}" "$@"
}
make_read_only() {
    [ "$(id -u)" -eq 0 ] || chmod -R a-w "$1"
}
make_writable() {
    chmod -R u+w "$1"
}

# The store a run left behind names no class: nothing to clean up for anyone.
check_store_clean() {
    local store=$user_home/config/lumetta/registry.reg
    if [ -f "$store" ] && grep -qi 'CLSID' "$store"; then
        fail "the run registered classes in the user's store: $(grep -i CLSID "$store" | head -3)"
    fi
}

stage_tree() {
    [ -d "$root" ] && make_writable "$root"
    rm -rf "$root"
    mkdir -p "$root"
    chmod 755 "$root"
    if ! DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >"$root/install.log" 2>&1; then
        cat "$root/install.log"
        fail "cmake --install failed"
        finish
    fi
    local folder
    folder=$(program_folder)
    local expected=(lumetta lumetta-cli regsvr libpixelforge.so libtunewell.so libbatchery.so vignette.dll
        liblumetta-com.so liblumetta-registry.so classes.reg Deutsch.lng
        "Templates/Default/settings.ini" "Templates/Default/Misc/album-files/viewer.js"
        "Templates/Contact Sheet/header.tp" "Templates/Journal/footer.tp")
    [ -d "$source/help" ] && expected+=(help/index.html)
    [ -f "$source/data/default.ini" ] && expected+=(default.ini)
    for file in "${expected[@]}"; do
        [ -f "$folder/$file" ] || fail "the program folder lacks $file"
    done
    # The class list names libraries beside it, never a path of the build.
    if grep -q '/' <(grep -i '^@=".*\.so"' "$folder/classes.reg"); then
        fail "classes.reg names servers by path: $(grep -i '^@=".*/.*\.so"' "$folder/classes.reg" | head -3)"
    fi
    if grep -rqF "$build" "$folder/classes.reg"; then
        fail "classes.reg names the build folder"
    fi
    # Programs and libraries find each other in their own folder only.
    for file in lumetta lumetta-cli regsvr libpixelforge.so libtunewell.so libbatchery.so liblumetta-com.so; do
        local runpath
        runpath=$(readelf -d "$folder/$file" 2>/dev/null | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
        [ -z "$runpath" ] || [ "$runpath" = '$ORIGIN' ] || fail "$file searches libraries in $runpath"
    done
    for program in lumetta lumetta-cli; do
        local link=$installed/bin/$program
        if [ ! -L "$link" ]; then
            fail "bin/$program is not a link"
        else
            local target
            target=$(readlink "$link")
            case $target in
            /*) fail "bin/$program links to an absolute path: $target" ;;
            esac
            [ "$(readlink -f "$link")" = "$(readlink -f "$folder/$program")" ] ||
                fail "bin/$program leads to $(readlink -f "$link"), not the program folder's $program"
        fi
    done
    # The desktop: the entry, and the program icon in every size.
    local entry=$installed/share/applications/lumetta.desktop
    if [ -f "$entry" ]; then
        local remarks
        remarks=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $remarks"
        [ -z "$remarks" ] || fail "desktop-file-validate: $remarks"
    else
        fail "share/applications/lumetta.desktop is missing"
    fi
    for size in 16 22 24 32 48 64 128 256; do
        local png=$installed/share/icons/hicolor/${size}x${size}/apps/lumetta.png
        if [ -f "$png" ]; then
            local geometry
            geometry=$(identify -format '%wx%h' "$png" 2>/dev/null)
            [ "$geometry" = "${size}x${size}" ] || fail "$png is $geometry"
        else
            fail "the ${size} px icon is missing"
        fi
    done
    [ -f "$installed/share/icons/hicolor/scalable/apps/lumetta.svg" ] || fail "the scalable icon is missing"
    # Uninstalling removes what the manifest lists: every file of the tree.
    local listed unlisted
    listed=$(sed "s|^|$stage|" "$build/install_manifest.txt" | sort)
    unlisted=$(comm -13 <(echo "$listed") <(find "$stage" \( -type f -o -type l \) | sort))
    [ -z "$unlisted" ] || fail "install_manifest.txt lacks: $unlisted"
    finish
}

# Enhances the sample through the staged bin/lumetta-cli as a user with an
# empty store, from a folder the user cannot write; the result must equal the
# built program's.
check_cli() {
    local folder
    folder=$(program_folder)
    [ -x "$installed/bin/lumetta-cli" ] || { fail "the staged tree lacks bin/lumetta-cli (did the stage test run?)"; finish; }
    make_user
    make_read_only "$folder"
    local status=0
    as_user "$installed/bin/lumetta-cli" enhance "$user_home/photo.jpg" "$user_home/out.jpg" \
        >"$user_home/cli.out" 2>&1 || status=$?
    make_writable "$folder"
    [ $status -eq 0 ] || fail "the staged lumetta-cli ended with $status: $(cat "$user_home/cli.out")"
    [ -s "$user_home/out.jpg" ] || fail "no result was written"
    # The same picture as the built program folder makes.
    local reference=$root/reference.jpg
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" LUMETTA_REGISTRY=$root/reference-store.reg \
        "$build/bin/lumetta-cli" enhance "$source/data/samples/landscape.jpg" "$reference" >/dev/null 2>&1 ||
        fail "the built lumetta-cli failed"
    cmp -s "$reference" "$user_home/out.jpg" || fail "the staged program's result differs from the built one's"
    # The log goes to the user's state folder, as the folder is read-only.
    [ -s "$user_home/state/lumetta/lumetta-cli.log" ] || fail "no log in \$XDG_STATE_HOME/lumetta/"
    [ -e "$folder/lumetta-cli.log" ] && fail "a log was written into the installed folder"
    check_store_clean
    finish
}

# A copy of the staged folder with one part broken, run through its own link.
damaged_copy() { # name
    local copy=$root/$1
    [ -d "$copy" ] && make_writable "$copy"
    rm -rf "$copy"
    cp -a "$stage" "$copy"
    make_writable "$copy"
    echo "$copy${prefix}"
}
run_damaged() { # copy-prefix -> status in $status, output in $user_home/cli.out
    status=0
    as_user "$1/bin/lumetta-cli" enhance "$user_home/photo.jpg" "$user_home/out.jpg" \
        >"$user_home/cli.out" 2>&1 || status=$?
}

check_damaged() {
    [ -x "$installed/bin/lumetta-cli" ] || { fail "the staged tree lacks bin/lumetta-cli (did the stage test run?)"; finish; }
    local libdir copy
    libdir=$(realpath --relative-to="$installed" "$(program_folder)")
    make_user

    # The panel's server is not the command line's business.
    copy=$(damaged_copy without-tunewell)
    rm "$copy/$libdir/libtunewell.so"
    run_damaged "$copy"
    [ $status -eq 0 ] || fail "without libtunewell.so lumetta-cli ended with $status: $(cat "$user_home/cli.out")"

    # Without the engine: exit code 5, saying the installation is damaged.
    copy=$(damaged_copy without-pixelforge)
    rm "$copy/$libdir/libpixelforge.so"
    rm -f "$user_home/out.jpg"
    run_damaged "$copy"
    [ $status -eq 5 ] || fail "without libpixelforge.so lumetta-cli ended with $status, not 5: $(cat "$user_home/cli.out")"
    grep -qi 'damaged\|corrupted\|re-install' "$user_home/cli.out" ||
        fail "without libpixelforge.so the message does not say the installation is damaged: $(cat "$user_home/cli.out")"
    [ -e "$user_home/out.jpg" ] && fail "a result was written without an engine"

    # A class list that cannot be read counts as absent: with an empty store
    # there is no engine, and nothing crashes.
    for garbage in "not a registry file" "$(printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CLASSES_ROOT\\CLSID\\{0CB2C156')"; do
        copy=$(damaged_copy unreadable-list)
        printf '%s' "$garbage" >"$copy/$libdir/classes.reg"
        run_damaged "$copy"
        [ $status -eq 5 ] || fail "with an unreadable classes.reg lumetta-cli ended with $status, not 5: $(cat "$user_home/cli.out")"
    done
    copy=$(damaged_copy no-list)
    rm "$copy/$libdir/classes.reg"
    run_damaged "$copy"
    [ $status -eq 5 ] || fail "without classes.reg lumetta-cli ended with $status, not 5: $(cat "$user_home/cli.out")"
    check_store_clean
    finish
}

# The installed window on a virtual screen (xcb, as a user meets it): a
# virtual X server of our own, the program started through bin/lumetta as a
# user with an empty store, driven with xdotool.
xvfb=""
program=""
stop_started() {
    [ -n "$program" ] && kill "$program" 2>/dev/null && wait "$program" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    program=""
    xvfb=""
}
start_screen() {
    for tool in Xvfb xdotool xprop import; do
        command -v "$tool" >/dev/null || { fail "$tool is missing (scripts/install-deps.sh)"; finish; }
    done
    trap stop_started EXIT
    # -noreset: xdotool's polls must not make the server reset under the
    # program's connection.
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$user_home/display" 2>"$user_home/xvfb.log" &
    xvfb=$!
    for _ in $(seq 100); do
        [ -s "$user_home/display" ] && break
        sleep 0.1
    done
    [ -s "$user_home/display" ] || { fail "Xvfb did not start: $(cat "$user_home/xvfb.log")"; finish; }
    export DISPLAY=":$(head -n1 "$user_home/display")"
    mkdir -m 700 "$user_home/runtime"
    [ "$(id -u)" -eq 0 ] && chown nobody:nogroup "$user_home/runtime"
}
# Starts the program of a tree (its bin/lumetta) on the screen, as the user.
start_window() { # prefix picture
    as_user env QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$user_home/runtime" LC_ALL=C.UTF-8 \
        "$1/bin/lumetta" "$2" >"$user_home/window.out" 2>&1 &
    program=$!
}
# The id of the first viewable window whose name matches, within 30 s.
wait_for_window() { # name-regex
    local id
    for _ in $(seq 300); do
        kill -0 "$program" 2>/dev/null || return 1
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
# Waits up to 20 s for the program to end; its exit code in $status.
wait_for_exit() {
    status=""
    for _ in $(seq 200); do
        if ! kill -0 "$program" 2>/dev/null; then
            wait "$program"
            status=$?
            program=""
            return 0
        fi
        sleep 0.1
    done
    return 1
}
# Starts the installed window on the user's photo; its id in $window_id. When
# none shows: the screen is kept, the folder given back its write bits, the end.
open_photo_window() { # program-folder
    start_window "$installed" "$user_home/photo.jpg"
    if ! window_id=$(wait_for_window "^Lumetta - .*photo\.jpg\$"); then
        import -window root "PNG24:$root/window.png" 2>/dev/null
        fail "no window \"Lumetta - $user_home/photo.jpg\" showed (screen in $root/window.png): $(cat "$user_home/window.out")"
        make_writable "$1"
        finish
    fi
}
# File, Exit, from the keyboard; the program must end (exit code in $status).
exit_from_file_menu() { # window-id
    xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"
    xdotool key --clearmodifiers alt+f
    sleep 0.5
    xdotool key x
    if ! wait_for_exit; then
        import -window root "PNG24:$root/window-exit.png" 2>/dev/null
        fail "File > Exit did not end the program (screen in $root/window-exit.png)"
        stop_started
    fi
}

check_window() {
    local folder
    folder=$(program_folder)
    [ -x "$installed/bin/lumetta" ] || { fail "the staged tree lacks bin/lumetta (did the stage test run?)"; finish; }
    make_user
    start_screen
    make_read_only "$folder"
    local before
    before=$(find "$folder" -printf '%P %s %T@\n' | sort)
    open_photo_window "$folder"
    local title
    title=$(xdotool getwindowname "$window_id")
    [ "$title" = "Lumetta - $user_home/photo.jpg" ] || fail "the window is titled \"$title\""
    sleep 1 # the first paint
    import -window root "PNG24:$root/window.png" || fail "no screenshot"
    # The program icon is the window's, for the task bar and the window list.
    xprop -id "$window_id" _NET_WM_ICON 2>/dev/null | grep 'Icon (' >/dev/null || fail "the window has no icon"
    echo "screenshot: $root/window.png"
    exit_from_file_menu "$window_id"
    make_writable "$folder"
    [ "$status" = 0 ] || fail "the program ended with exit code $status: $(cat "$user_home/window.out")"
    # What a run leaves: the settings in the store, default.ini and the log,
    # all in the user's folders, since the program folder is read-only.
    [ -s "$user_home/config/lumetta/registry.reg" ] || fail "the store was not written"
    [ -s "$user_home/config/lumetta/default.ini" ] || fail "default.ini was not written to \$XDG_CONFIG_HOME/lumetta/"
    [ -s "$user_home/state/lumetta/lumetta.log" ] || fail "no log in \$XDG_STATE_HOME/lumetta/"
    [ "$(find "$folder" -printf '%P %s %T@\n' | sort)" = "$before" ] ||
        fail "the run changed the installed folder: $(diff <(echo "$before") <(find "$folder" -printf '%P %s %T@\n' | sort))"
    check_store_clean
    finish
}

# An installed folder without the adjustment panel's server: the window says
# the installation is corrupted and the program ends with exit code 1.
check_window_damaged() {
    [ -x "$installed/bin/lumetta" ] || { fail "the staged tree lacks bin/lumetta (did the stage test run?)"; finish; }
    local libdir copy
    libdir=$(realpath --relative-to="$installed" "$(program_folder)")
    make_user
    start_screen
    copy=$(damaged_copy window-without-tunewell)
    rm "$copy/$libdir/libtunewell.so"
    start_window "$copy" "$user_home/photo.jpg"
    local id
    if ! id=$(wait_for_window "^Lumetta\$"); then
        fail "no message showed: $(cat "$user_home/window.out")"
        finish
    fi
    sleep 1
    import -window root "PNG24:$root/window-damaged.png" || fail "no screenshot"
    echo "screenshot: $root/window-damaged.png"
    xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id"
    xdotool key Return
    wait_for_exit || { fail "the program did not end after the message"; stop_started; }
    [ "$status" = 1 ] || fail "without libtunewell.so the program ended with exit code $status, not 1"
    check_store_clean
    finish
}

# A state folder that cannot be made (a file stands in its place): no log
# anywhere, and the command line and the window work as ever.
check_without_state_folder() {
    local folder
    folder=$(program_folder)
    [ -x "$installed/bin/lumetta" ] || { fail "the staged tree lacks bin/lumetta (did the stage test run?)"; finish; }
    make_user
    rm -rf "$user_home/state"
    echo "not a folder" >"$user_home/state"
    start_screen
    make_read_only "$folder"
    local status=0
    as_user "$installed/bin/lumetta-cli" enhance "$user_home/photo.jpg" "$user_home/out.jpg" \
        >"$user_home/cli.out" 2>&1 || status=$?
    [ $status -eq 0 ] || fail "without a state folder lumetta-cli ended with $status: $(cat "$user_home/cli.out")"
    [ -s "$user_home/out.jpg" ] || fail "without a state folder lumetta-cli wrote no result"
    open_photo_window "$folder"
    exit_from_file_menu "$window_id"
    make_writable "$folder"
    [ "$status" = 0 ] || fail "without a state folder the program ended with exit code $status: $(cat "$user_home/window.out")"
    [ "$(cat "$user_home/state")" = "not a folder" ] || fail "the file in the state folder's place changed"
    local logs
    logs=$(find "$user_home" "$folder" -name 'lumetta*.log')
    [ -z "$logs" ] || fail "logs were written: $logs"
    [ -s "$user_home/config/lumetta/default.ini" ] || fail "default.ini was not written to \$XDG_CONFIG_HOME/lumetta/"
    check_store_clean
    finish
}

case $case_name in
stage) stage_tree ;;
cli) check_cli ;;
damaged) check_damaged ;;
window) check_window ;;
window-damaged) check_window_damaged ;;
no-state) check_without_state_folder ;;
*) echo "unknown case $case_name" >&2; exit 2 ;;
esac
