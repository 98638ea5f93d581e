#!/usr/bin/env bash
# A local relay for network games: three nats-server processes on 127.0.0.1 in one
# cluster with JetStream (streams kept on all three), each with a WebSocket listener for
# the page, the per-connection limits and the two keys (players, spectators).
#
#   scripts/relay.sh start DIR [SECONDS]   starts the cluster in DIR (made if missing); it
#                                          stops by itself after SECONDS (default 3600)
#   scripts/relay.sh stop DIR              stops it and removes its JetStream data
#   scripts/relay.sh kill DIR N            kills node N (1 to 3) at once, as a crash would
#   scripts/relay.sh restart DIR N         starts node N again on its ports and data
#   scripts/relay.sh partition DIR N       cuts node N off (nftables): every packet of its
#                                          connections and to its ports is dropped, and no
#                                          new route between nodes is made, until heal
#   scripts/relay.sh heal DIR N            lets node N's packets through again
# partition and heal change the nftables rules of the network namespace they run in (a
# table of their own, kess_relay_PORT after the node's client port; root or CAP_NET_ADMIN
# there): the tests run them in a namespace of their own.
#
# DIR/relay.env, read by the tests and by `scripts/relay.sh` itself, says where it is:
#   KESS_RELAY_URLS=nats://127.0.0.1:P1,nats://127.0.0.1:P2,nats://127.0.0.1:P3
#   KESS_RELAY_WS=ws://127.0.0.1:W1,...     (the page's listeners, no TLS on loopback)
#   KESS_RELAY_CREDENTIALS=DIR/player.key   (user and password, one a line; mode 600)
#   KESS_RELAY_WATCHER_CREDENTIALS=DIR/watcher.key
# The passwords are made at start and live only in files readable by this user; they are
# never on a command line. The configuration follows relay/node.conf.in.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
template="$here/relay/node.conf.in"

usage() {
    echo "usage: scripts/relay.sh start DIR [SECONDS] | stop DIR | kill DIR N | restart DIR N | partition DIR N | heal DIR N" >&2
    exit 64
}

# A free TCP port on 127.0.0.1 (the kernel's choice); the ports of one start differ.
taken=" "
free_port() {
    local p
    while :; do
        p=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
        case "$taken" in *" $p "*) continue ;; esac
        taken+="$p "
        echo "$p"
        return
    done
}

secret() {
    head -c 18 /dev/urandom | base64 | tr '+/' 'AB'
}

node_pid() {
    local f="$1/node-$2.pid"
    [ -s "$f" ] && cat "$f"
}

alive() {
    local pid
    pid=$(node_pid "$1" "$2") || return 1
    kill -0 "$pid" 2>/dev/null
}

start_node() {
    local dir="$1" n="$2"
    nats-server -c "$dir/node-$n.conf" >>"$dir/node-$n.log" 2>&1 &
    echo $! >"$dir/node-$n.pid"
}

# Waits until every node answers on its client port and JetStream has a leader.
wait_ready() {
    local dir="$1" deadline=$((SECONDS + 30)) n
    for n in 1 2 3; do
        alive "$dir" "$n" || continue
        until grep -q "Server is ready" "$dir/node-$n.log" 2>/dev/null; do
            if [ $SECONDS -ge $deadline ] || ! alive "$dir" "$n"; then
                echo "relay.sh: node $n did not start (see $dir/node-$n.log)" >&2
                return 1
            fi
            sleep 0.1
        done
    done
    until grep -qh "JetStream cluster new metadata leader\|is the new JetStream meta leader\|Self is new JetStream cluster metadata leader" \
        "$dir"/node-*.log 2>/dev/null; do
        if [ $SECONDS -ge $deadline ]; then
            echo "relay.sh: the cluster found no JetStream leader (see $dir/node-*.log)" >&2
            return 1
        fi
        sleep 0.1
    done
}

# The nftables table that cuts node N off.
cut_off_table() {
    echo "kess_relay_$(cut -d' ' -f1 "$1/node-$2.ports" 2>/dev/null)"
}

stop_all() {
    local dir="$1" n pid
    for n in 1 2 3; do
        pid=$(node_pid "$dir" "$n") || continue
        kill "$pid" 2>/dev/null || true
    done
    for n in 1 2 3; do
        pid=$(node_pid "$dir" "$n") || continue
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
        rm -f "$dir/node-$n.pid"
    done
    # A node left cut off (a test that stopped half-way) is let through again.
    if command -v nft >/dev/null; then
        for n in 1 2 3; do nft delete table inet "$(cut_off_table "$dir" "$n")" 2>/dev/null || true; done
    fi
    if [ -s "$dir/watchdog.pid" ]; then
        kill "$(cat "$dir/watchdog.pid")" 2>/dev/null || true
        rm -f "$dir/watchdog.pid"
    fi
    rm -rf "$dir/jetstream"
}

[ $# -ge 2 ] || usage
command="$1"
dir="$2"
case "$command" in
start)
    lifetime="${3:-3600}"
    case "$lifetime" in '' | *[!0-9]*) usage ;; esac
    command -v nats-server >/dev/null || { echo "relay.sh: nats-server is not installed (scripts/install-deps.sh --relay)" >&2; exit 69; }
    mkdir -p "$dir"
    dir="$(cd "$dir" && pwd)"
    for n in 1 2 3; do
        if alive "$dir" "$n"; then
            echo "relay.sh: a relay runs in $dir already" >&2
            exit 1
        fi
    done
    umask 077
    mkdir -p "$dir/jetstream"
    player_password=$(secret)
    watcher_password=$(secret)
    route_password=$(secret)
    printf 'player\n%s\n' "$player_password" >"$dir/player.key"
    printf 'watcher\n%s\n' "$watcher_password" >"$dir/watcher.key"
    declare -a client ws route
    for n in 1 2 3; do
        client[$n]=$(free_port)
        ws[$n]=$(free_port)
        route[$n]=$(free_port)
    done
    routes=""
    for n in 1 2 3; do
        routes+="nats-route://route:$route_password@127.0.0.1:${route[$n]}, "
    done
    for n in 1 2 3; do
        sed -e "s|@NAME@|kess-$n|; s|@HOST@|127.0.0.1|g; s|@CLIENT_PORT@|${client[$n]}|; s|@WS_PORT@|${ws[$n]}|" \
            -e "s|@ROUTE_PORT@|${route[$n]}|; s|@ROUTES@|${routes%, }|; s|@STORE@|$dir/jetstream/node-$n|" \
            -e "s|@ROUTE_PASSWORD@|$route_password|; s|@PLAYER_PASSWORD@|$player_password|" \
            -e "s|@WATCHER_PASSWORD@|$watcher_password|; s|@WS_TLS@|no_tls: true|" \
            "$template" >"$dir/node-$n.conf"
        : >"$dir/node-$n.log"
        echo "${client[$n]} ${ws[$n]} ${route[$n]}" >"$dir/node-$n.ports"
    done
    {
        echo "KESS_RELAY_URLS=nats://127.0.0.1:${client[1]},nats://127.0.0.1:${client[2]},nats://127.0.0.1:${client[3]}"
        echo "KESS_RELAY_WS=ws://127.0.0.1:${ws[1]},ws://127.0.0.1:${ws[2]},ws://127.0.0.1:${ws[3]}"
        echo "KESS_RELAY_CREDENTIALS=$dir/player.key"
        echo "KESS_RELAY_WATCHER_CREDENTIALS=$dir/watcher.key"
        for n in 1 2 3; do echo "KESS_RELAY_NODE_$n=nats://127.0.0.1:${client[$n]}"; done
    } >"$dir/relay.env"
    for n in 1 2 3; do start_node "$dir" "$n"; done
    # The watchdog: a cluster nobody stops (a test that crashed) goes after its lifetime.
    (
        sleep "$lifetime" &
        nap=$!
        trap 'kill $nap 2>/dev/null; exit 0' TERM
        wait $nap
        "$0" stop "$dir" >/dev/null 2>&1
    ) </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/watchdog.pid"
    if ! wait_ready "$dir"; then
        stop_all "$dir"
        exit 1
    fi
    cat "$dir/relay.env"
    ;;
stop)
    [ -d "$dir" ] || exit 0
    stop_all "$dir"
    ;;
kill)
    [ $# -eq 3 ] || usage
    pid=$(node_pid "$dir" "$3") || { echo "relay.sh: no node $3 in $dir" >&2; exit 1; }
    kill -9 "$pid" 2>/dev/null || true
    while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
    rm -f "$dir/node-$3.pid"
    ;;
restart)
    [ $# -eq 3 ] || usage
    [ -f "$dir/node-$3.conf" ] || { echo "relay.sh: no node $3 in $dir" >&2; exit 1; }
    alive "$dir" "$3" && { echo "relay.sh: node $3 runs" >&2; exit 1; }
    start_node "$dir" "$3"
    ;;
partition)
    [ $# -eq 3 ] || usage
    command -v nft >/dev/null || { echo "relay.sh: nft is not installed (scripts/install-deps.sh --relay)" >&2; exit 69; }
    pid=$(node_pid "$dir" "$3") || { echo "relay.sh: no node $3 in $dir" >&2; exit 1; }
    # The node's own ports, and the local ports of every connection it holds now (routes it
    # dialled itself included); new routes are refused while it is cut off.
    ports=$(cat "$dir/node-$3.ports")
    ports+=" $(ss -Htanp 2>/dev/null | grep "pid=$pid," | awk '{ sub(/.*:/, "", $4); print $4 }')"
    ports=$(echo $ports | tr ' ' '\n' | sort -un | paste -sd, -)
    routes=$(cut -d' ' -f3 "$dir"/node-[123].ports | paste -sd, -)
    table=$(cut_off_table "$dir" "$3")
    nft delete table inet "$table" 2>/dev/null || true
    nft -f - <<RULES
table inet $table {
    chain out {
        type filter hook output priority 0; policy accept;
        tcp sport { $ports } drop
        tcp dport { $ports } drop
        tcp dport { $routes } tcp flags & (syn | ack) == syn drop
    }
}
RULES
    ;;
heal)
    [ $# -eq 3 ] || usage
    nft delete table inet "$(cut_off_table "$dir" "$3")"
    ;;
*)
    usage ;;
esac
