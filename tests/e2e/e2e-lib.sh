# Shared steps of the end-to-end scripts. Source it with the script's four
# arguments: source dir, build dir, the demo exe, the driver exe.
#
# Each test gets its own virtual X display (an Xvfb this script starts and
# stops; its size E2E_SCREEN, 1280x900x24 unless set), the build's Wine
# prefix, and a folder for screenshots: <build>/e2e-artifacts. A failed step
# logs why (the driver's own account: what it looked for, and every visible
# top-level window with its class, title and process), saves a screenshot of
# the whole display there (named with E2E_RUN_TAG when set, so repeated runs
# keep each one) and ends the test with exit code 1.
#
# The driver looks only at the windows of the program the test started
# (QZDRIVER_PROCESS, set by e2e_start_app to the exe's file name), so a box
# or window of another process in the prefix is never taken for the
# program's.
set -u
E2E_SRC="$1"
E2E_BUILD="$2"
E2E_DEMO="$3"
E2E_DRIVER="$4"
E2E_NAME="$(basename "$0" .sh)"
E2E_ARTIFACTS="$E2E_BUILD/e2e-artifacts"
mkdir -p "$E2E_ARTIFACTS"
# The standard error of the last driver command (its reason when it failed).
E2E_DRV_ERR="$E2E_ARTIFACTS/.$E2E_NAME.driver-err"
: >"$E2E_DRV_ERR"
# The driver starts Wine could not set up (see drv), listed when the test ends.
E2E_WINE_RESTARTS="$E2E_ARTIFACTS/.$E2E_NAME.wine-restarts"
: >"$E2E_WINE_RESTARTS"

. "$E2E_SRC/scripts/wine-env.sh" "$E2E_BUILD"

E2E_XVFB_PID=""
E2E_APP_PID=""
E2E_APP_RC=""
E2E_SERVICE_PID=""
E2E_HOLD_PID=""
# The stand-in service (the Linux build's qz-service), given by ctest.
E2E_SERVICE="${QZ_SERVICE_EXE:-$E2E_SRC/build/linux/service/qz-service}"

e2e_log() { echo "[$E2E_NAME] $*"; }

e2e_screenshot() {
    local file="$E2E_ARTIFACTS/$E2E_NAME${E2E_RUN_TAG:+-$E2E_RUN_TAG}-$1.png"
    if command -v import >/dev/null 2>&1 && import -display "$DISPLAY" -window root "$file" 2>/dev/null; then
        e2e_log "screenshot: $file"
    else
        e2e_log "no screenshot could be taken ($file)"
    fi
}

# The last driver command's complaint, into the log line by line.
e2e_log_driver_err() {
    [ -s "$E2E_DRV_ERR" ] || return 0
    local line
    while IFS= read -r line; do e2e_log "  $line"; done < <(tr -d '\r' <"$E2E_DRV_ERR")
    : >"$E2E_DRV_ERR"
}

# The processes of this prefix whose command line matches $1.
e2e_prefix_pids() {
    local p
    for p in $(pgrep -f "$1" 2>/dev/null); do
        { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "$p"
    done
    return 0
}

# The process of this prefix's desktop (explorer.exe), while one runs.
e2e_desktop_pids() { e2e_prefix_pids 'explorer\.exe'; }

e2e_cleanup() {
    if [ -s "$E2E_WINE_RESTARTS" ]; then
        local line
        while IFS= read -r line; do e2e_log "note: $line; started again"; done <"$E2E_WINE_RESTARTS"
        : >"$E2E_WINE_RESTARTS"
    fi
    if [ -n "$E2E_APP_PID" ] && kill -0 "$E2E_APP_PID" 2>/dev/null; then
        kill "$E2E_APP_PID" 2>/dev/null
        wait "$E2E_APP_PID" 2>/dev/null
    fi
    if [ -n "$E2E_SERVICE_PID" ]; then
        kill "$E2E_SERVICE_PID" 2>/dev/null
        wait "$E2E_SERVICE_PID" 2>/dev/null
    fi
    if [ -n "$E2E_HOLD_PID" ]; then
        kill "$E2E_HOLD_PID" 2>/dev/null
        wait "$E2E_HOLD_PID" 2>/dev/null
    fi
    if [ -n "$E2E_XVFB_PID" ]; then
        # The desktop closes about a second after its last program; its
        # process must not outlive the display it runs on (it would die with
        # it later, taking the next test's desktop along), so the display
        # waits for it (10 s at most).
        local i
        for i in $(seq 1 100); do
            [ -z "$(e2e_desktop_pids)" ] && break
            sleep 0.1
        done
        kill "$E2E_XVFB_PID" 2>/dev/null
        wait "$E2E_XVFB_PID" 2>/dev/null
    fi
}
trap e2e_cleanup EXIT

e2e_fail() {
    e2e_log "FAILED: $*"
    e2e_log_driver_err
    if [ -n "$E2E_APP_PID" ]; then
        if kill -0 "$E2E_APP_PID" 2>/dev/null; then
            e2e_log "the program (pid $E2E_APP_PID) is still running"
        else
            local rc=0
            wait "$E2E_APP_PID" 2>/dev/null || rc=$?
            e2e_log "the program (pid $E2E_APP_PID) has ended, exit code $rc"
            local err_file="$E2E_ARTIFACTS/.$E2E_NAME.program-err" line
            if [ -s "$err_file" ]; then
                e2e_log "Wine's errors for the program (the first 20 lines):"
                while IFS= read -r line; do e2e_log "  $line"; done < <(tr -d '\r' <"$err_file" | head -20)
            fi
            E2E_APP_PID=""
        fi
    fi
    if [ -n "${DISPLAY:-}" ]; then
        e2e_log "visible top-level windows now (class, title, process id, image):"
        local line
        while IFS= read -r line; do e2e_log "  $line"; done < <(drv list-windows 2>/dev/null | tr -d '\r')
    fi
    e2e_screenshot "failed"
    exit 1
}

# A free display number and an Xvfb on it.
e2e_start_display() {
    local n
    for n in $(seq 91 140); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
        Xvfb ":$n" -screen 0 "${E2E_SCREEN:-1280x900x24}" -nolisten tcp >/dev/null 2>&1 &
        E2E_XVFB_PID=$!
        local i
        for i in $(seq 1 50); do
            if [ -e "/tmp/.X11-unix/X$n" ]; then
                export DISPLAY=":$n"
                return 0
            fi
            kill -0 "$E2E_XVFB_PID" 2>/dev/null || break
            sleep 0.1
        done
        kill "$E2E_XVFB_PID" 2>/dev/null
        wait "$E2E_XVFB_PID" 2>/dev/null
        E2E_XVFB_PID=""
    done
    echo "no display for Xvfb" >&2
    return 1
}

# "running", "ended" or "none" for a process id of this test.
e2e_alive() {
    [ -n "$1" ] || { echo none; return; }
    kill -0 "$1" 2>/dev/null && echo running || echo ended
}

# The driver runs with a plain UTF-8 locale so Chinese arguments arrive intact.
# Its standard error is kept in E2E_DRV_ERR (a failing step logs it) and then
# passed on, so a caller's own redirection still applies.
# Wine's own errors (its "err" class) are on for the driver, so a driver that
# Wine failed to start or ended says so (the program's go to a file of the
# test's, see e2e_start_app).
#
# A driver process that Wine could not set up is started again, at most twice:
# rarely (seen once, under load, in a suite that starts the driver hundreds
# of times) Wine's loader
# finds the fixed address of the shared user data already taken and ends the
# new process with "failed to map the shared user data: c0000018" before any
# of the driver's code ran, so the step it was to take was never taken and
# taking it now is the same step. Every such restart is listed at the end of
# the test's log. Any other failure is the step's own and ends the test.
drv() {
    local rc attempt
    for attempt in 1 2 3; do
        LC_ALL=C.UTF-8 LANG=C.UTF-8 WINEDEBUG=-all,err+all wine "$E2E_DRIVER" "$@" 2>"$E2E_DRV_ERR.new" 8>&-
        rc=$?
        [ "$rc" != 0 ] && grep -q "failed to map the shared user data" "$E2E_DRV_ERR.new" 2>/dev/null || break
        echo "qzdriver $* (start $attempt): Wine did not start the process: $(tr -d '\r' <"$E2E_DRV_ERR.new" | head -1)" \
            >>"$E2E_WINE_RESTARTS"
    done
    # Every failure of the driver says why; a failure without a word is
    # Wine's (the driver did not start or did not get to run), and is said so
    # with what else of the test was still alive then.
    if [ "$rc" != 0 ] && [ ! -s "$E2E_DRV_ERR.new" ]; then
        {
            echo "qzdriver wrote nothing and wine exited $rc: the driver did not start or did not run"
            echo "  the program: $(e2e_alive "$E2E_APP_PID"); the desktop holder: $(e2e_alive "$E2E_HOLD_PID");" \
                "the prefix's wineserver: $(e2e_prefix_pids wineserver | grep -q . && echo running || echo none)"
        } >"$E2E_DRV_ERR.new"
    fi
    [ -s "$E2E_DRV_ERR.new" ] && cat "$E2E_DRV_ERR.new" >&2
    mv -f "$E2E_DRV_ERR.new" "$E2E_DRV_ERR"
    return "$rc"
}

# e2e_expect <what> <expected> <driver command...>
e2e_expect() {
    local what="$1" want="$2"
    shift 2
    local got rc
    got="$(drv "$@" 2>/dev/null)"
    rc=$?
    got="$(printf '%s' "$got" | tr -d '\r')"
    [ "$rc" = 0 ] || e2e_fail "$what: the driver failed with exit code $rc ($*)"
    [ "$got" = "$want" ] || e2e_fail "$what: expected '$want', got '$got'"
    e2e_log "ok: $what = '$got'"
}

# e2e_step <what> <driver command...>
e2e_step() {
    local what="$1" rc
    shift
    drv "$@" 2>/dev/null
    rc=$?
    [ "$rc" = 0 ] || e2e_fail "$what ($*): the driver failed with exit code $rc"
    e2e_log "ok: $what"
}

e2e_start_app() {
    local image
    image="$(basename "$E2E_DEMO")"
    export QZDRIVER_PROCESS="$image"
    # A copy left running in the prefix by an earlier test would answer the
    # driver in place of this one: say so in the log.
    local running
    running="$(QZDRIVER_PROCESS= drv processes 2>/dev/null | tr -d '\r' | awk -F'\t' -v im="$image" 'tolower($2) == tolower(im)')"
    [ -z "$running" ] || e2e_log "note: $image already runs before this start: $(echo $running)"
    # Wine's own errors for the program go to a file of the test's, read
    # into the log when a step fails after the program ended.
    WINEDEBUG=-all,err+all wine "$E2E_DEMO" >/dev/null 2>"$E2E_ARTIFACTS/.$E2E_NAME.program-err" 8>&- &
    E2E_APP_PID=$!
    e2e_log "started $image (pid $E2E_APP_PID)"
}

# Waits up to $1 seconds for the application to end; its exit code in E2E_APP_RC.
e2e_wait_app_exit() {
    local i
    for i in $(seq 1 $(( $1 * 10 ))); do
        if ! kill -0 "$E2E_APP_PID" 2>/dev/null; then
            wait "$E2E_APP_PID"
            E2E_APP_RC=$?
            E2E_APP_PID=""
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Wine's desktop is held for the whole test (qzdriver hold-desktop) unless
# E2E_HOLD_DESKTOP=0: without it, every end of the program closes the desktop
# (explorer.exe quits) and a copy started right after races its going. Held,
# the desktop's own process also runs on this test's display.
e2e_begin() {
    e2e_start_display || exit 1
    qz_wine_start 30 || { echo "cannot prepare the Wine prefix" >&2; exit 1; }
    if [ "${E2E_HOLD_DESKTOP:-1}" != 0 ]; then
        local ready="$E2E_ARTIFACTS/.$E2E_NAME.hold"
        rm -f "$ready"
        LC_ALL=C.UTF-8 LANG=C.UTF-8 wine "$E2E_DRIVER" hold-desktop >"$ready" 2>/dev/null &
        E2E_HOLD_PID=$!
        local i
        for i in $(seq 1 300); do
            [ -s "$ready" ] && return 0
            kill -0 "$E2E_HOLD_PID" 2>/dev/null || break
            sleep 0.1
        done
        e2e_log "note: the desktop could not be held; the test runs without"
    fi
}

# The demo profile's ports (8000, 8005, 8006 on 127.0.0.1) are the same for
# every checkout on this machine, and the demo exe has them compiled in: a test
# of another checkout running at the same time would answer this one's client
# (a refusal for an account its service never made, a second login box). So a
# test owns them through a lock file shared by all checkouts, from the start of
# its service to its end; it waits while another holds them (ctest's time-out
# of these tests leaves room for that wait). Children never get the lock's
# descriptor (8>&-), so nothing of the test outlives it holding the lock.
E2E_PORTS_LOCK="${E2E_PORTS_LOCK:-/tmp/qz-demo-profile-ports.lock}"
E2E_PORTS_WAIT="${E2E_PORTS_WAIT:-400}"
e2e_ports_listened() {
    ss -ltnH 2>/dev/null | awk '{print $4}' | grep -E '^127\.0\.0\.1:(8000|8005|8006)$' | tr '\n' ' '
}
e2e_own_ports() {
    exec 8>>"$E2E_PORTS_LOCK" || e2e_fail "cannot open the ports' lock file $E2E_PORTS_LOCK"
    local start=$SECONDS
    if ! flock -n 8; then
        e2e_log "waiting up to $E2E_PORTS_WAIT s for the demo profile's ports (a test of another checkout has them)"
        flock -w "$E2E_PORTS_WAIT" 8 || e2e_fail "the demo profile's ports stayed taken for $E2E_PORTS_WAIT s"
    fi
    # A service started without the lock (a checkout that predates it) may
    # still listen there: wait for the ports themselves too.
    local busy
    busy="$(e2e_ports_listened)"
    [ -z "$busy" ] || e2e_log "waiting for $busy to be free (a service that took no lock)"
    while [ -n "$busy" ]; do
        [ $((SECONDS - start)) -lt "$E2E_PORTS_WAIT" ] || e2e_fail "the demo profile's ports stayed taken: $busy"
        sleep 1
        busy="$(e2e_ports_listened)"
    done
    [ $((SECONDS - start)) -lt 1 ] || e2e_log "got the demo profile's ports after $((SECONDS - start)) s"
}

# Starts the stand-in service on the demo profile's own ports (the demo exe has
# them compiled in) with a fresh database, and waits until it listens.
e2e_start_service() {
    [ -x "$E2E_SERVICE" ] || e2e_fail "no stand-in service at $E2E_SERVICE (build the Linux preset first)"
    e2e_own_ports
    local work="$E2E_BUILD/e2e-work/$E2E_NAME"
    local began=$SECONDS i
    for (( ; ; )); do
        rm -rf "$work"
        mkdir -p "$work"
        "$E2E_SERVICE" --db "$work/service.db" --log "$work/requests.log" --ready-file "$work/ready.json" \
            >"$work/service.out" 2>&1 8>&- &
        E2E_SERVICE_PID=$!
        for i in $(seq 1 300); do
            [ -s "$work/ready.json" ] && { e2e_log "stand-in service ready (pid $E2E_SERVICE_PID)"; return 0; }
            kill -0 "$E2E_SERVICE_PID" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$E2E_SERVICE_PID" 2>/dev/null; then
            e2e_fail "the stand-in service did not get ready in 30 s"
        fi
        wait "$E2E_SERVICE_PID" 2>/dev/null
        E2E_SERVICE_PID=""
        # A service of a checkout that takes no lock bound a port between the
        # check and this start: it is waited for like the lock.
        if grep -q "cannot bind" "$work/service.out" && [ $((SECONDS - began)) -lt "$E2E_PORTS_WAIT" ]; then
            e2e_log "a port was taken again by a service that took no lock; waiting for it"
            while [ -n "$(e2e_ports_listened)" ] && [ $((SECONDS - began)) -lt "$E2E_PORTS_WAIT" ]; do sleep 1; done
            continue
        fi
        cat "$work/service.out" >&2
        e2e_fail "the stand-in service did not start (are ports 8000/8005/8006 in use?)"
    done
}

# A control request to the running stand-in service (loopback only).
e2e_service_control() {
    curl -s -m 5 "http://127.0.0.1:8006/__control/$1" >/dev/null || e2e_fail "control request $1"
}

# e2e_wait_expect <what> <expected> <seconds> <driver command...>: repeats the
# driver command until it prints the expected text.
e2e_wait_expect() {
    local what="$1" want="$2" secs="$3"
    shift 3
    local got="" i
    for i in $(seq 1 $(( secs * 5 ))); do
        got="$(drv "$@" 2>/dev/null | tr -d '\r')"
        if [ "$got" = "$want" ]; then
            e2e_log "ok: $what"
            return 0
        fi
        sleep 0.2
    done
    e2e_fail "$what: expected '$want', got '$got'"
}

# Types an account into the login window and presses the login button.
e2e_login() {
    e2e_step "type the user name" set-text "class:QzLoginWindow" edt_user "$1"
    e2e_step "type the password" set-text "class:QzLoginWindow" edt_pass "$2"
    e2e_step "press login" click "class:QzLoginWindow" btn_login
}

# The area and line remembered from an earlier run (their indexes), which the
# show sequence restores.
e2e_remember_line() {
    wine reg add 'HKLM\SOFTWARE\qzadslclient-demo' /v AREACombobox2 /t REG_SZ /d "$1" /f >/dev/null 2>&1
    wine reg add 'HKLM\SOFTWARE\qzadslclient-demo' /v IPCombobox2 /t REG_SZ /d "$2" /f >/dev/null 2>&1
    return 0
}

# The client's registry values from earlier runs in this prefix: the login
# choices (current user) and the remembered area and line (local machine).
e2e_clear_client_registry() {
    wine reg delete 'HKCU\Software\qzadslclient-demo' /f >/dev/null 2>&1
    wine reg delete 'HKLM\SOFTWARE\qzadslclient-demo' /f >/dev/null 2>&1
    return 0
}
