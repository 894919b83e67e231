# Sourced by the window test scripts: startXvfb WxHxD starts an Xvfb of our
# own, sets DISPLAY and xvfb (its pid); false when none would start.
# -displayfd takes no lock, so two tests started at once could share one:
# the lock file names the server that won.
startXvfb() {
    xvfb=""
    for attempt in $(seq 20); do
        n=$(( $(od -An -N2 -tu2 /dev/urandom) % 30000 + 20000 ))
        [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 "$1" -nolisten tcp >/dev/null 2>&1 &
        xvfb=$!
        for i in $(seq 50); do
            if [ -S "/tmp/.X11-unix/X$n" ] && [ "$(tr -d ' ' <"/tmp/.X$n-lock" 2>/dev/null)" = "$xvfb" ]; then
                export DISPLAY=":$n"
                return 0
            fi
            kill -0 "$xvfb" 2>/dev/null || break
            sleep 0.1
        done
        kill "$xvfb" 2>/dev/null
        xvfb=""
    done
    return 1
}
