"""Two test hosts in network namespaces of their own, joined through a third namespace that
holds the network: a bridge, and on demand a delaying link (vde_switch with wirefilter, as the
kernel has no netem). Faults come from nftables: loss and partitions on the bridge, resets on
either host. The addresses exist only on the devices inside these namespaces."""
import os
import shutil
import subprocess
import tempfile

SUBNET = "10.77.0"
HOST_ADDRESS = f"{SUBNET}.1"
PEER_ADDRESS = f"{SUBNET}.2"
HOST_MAC = "02:00:0a:4d:00:01"
PEER_MAC = "02:00:0a:4d:00:02"
TOOLS = ("ip", "nft", "vde_switch", "wirefilter")


def run(*argv, stdin=None):
    result = subprocess.run(argv, input=stdin, text=True, capture_output=True)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)}: {result.stderr.strip()}")
    return result.stdout


def unavailable():
    """Why namespaces with these faults cannot be made here, or None when they can."""
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        return "missing " + ", ".join(missing) + " (scripts/setup installs them)"
    probe = f"nfprobe{os.getpid()}"
    try:
        run("ip", "netns", "add", probe)
        run("ip", "-n", probe, "link", "add", "br0", "type", "bridge")
        run("ip", "netns", "exec", probe, "nft", "add", "table", "bridge", "probe")
    except (RuntimeError, OSError) as error:
        return f"cannot make network namespaces: {error}"
    finally:
        subprocess.run(["ip", "netns", "del", probe], capture_output=True)
    return None


class NetLab:
    """The host ("h"), the sender ("p") and the network ("n") of one case, named after tag."""

    def __init__(self, tag, delay=None):
        self.net = f"{tag}n"
        self.host = f"{tag}h"
        self.peer = f"{tag}p"
        self.spares = []  # the sender namespaces of earlier "boots", until the end
        self.scratch = tempfile.mkdtemp(prefix=f"{tag}-vde-")
        try:
            self._build(delay)
        except Exception:
            self.close()
            raise

    def _build(self, delay):
        for namespace in (self.net, self.host):
            self._add_namespace(namespace)
        self.ns(self.net, "ip", "link", "add", "br0", "type", "bridge")
        self.ns(self.net, "ip", "link", "set", "br0", "up")
        self._attach(self.host, "hb", "br0", HOST_ADDRESS, HOST_MAC, PEER_ADDRESS, PEER_MAC)
        peer_bridge = self._delaying_link(delay) if delay else "br0"
        self._boot_peer(peer_bridge)
        self.peer_bridge = peer_bridge
        self.ns(self.net, "nft", "-f", "-", stdin="""
table bridge fault {
  chain forward { type filter hook forward priority 0; policy accept; }
}
""")
        for namespace in (self.host, self.peer):
            self._add_input_table(namespace)

    def ns(self, namespace, *argv, stdin=None):
        return run("ip", "netns", "exec", namespace, *argv, stdin=stdin)

    def exec_argv(self, namespace, argv):
        return ["ip", "netns", "exec", namespace, *argv]

    # --- faults ---------------------------------------------------------------------------
    def loss(self, percent):
        """Drops percent of all frames on the bridge, both ways."""
        self.ns(self.net, "nft", "add", "rule", "bridge", "fault", "forward",
                "numgen", "random", "mod", "100", "<", str(percent), "drop")

    def partition(self):
        self.ns(self.net, "nft", "add", "rule", "bridge", "fault", "forward", "drop")

    def heal(self):
        self.ns(self.net, "nft", "flush", "chain", "bridge", "fault", "forward")
        for namespace in (self.host, self.peer):
            self.ns(namespace, "nft", "flush", "chain", "inet", "fault", "input")

    def reset_towards_sender(self, port):
        """The host answers the sender's segments for the port with a reset (the host's socket never sees them)."""
        self.ns(self.host, "nft", "add", "rule", "inet", "fault", "input", "ip", "saddr", PEER_ADDRESS,
                "tcp", "dport", str(port), "reject", "with", "tcp", "reset")

    def reset_towards_host(self, port):
        """The sender's host answers the host's segments from the port with a reset."""
        self.ns(self.peer, "nft", "add", "rule", "inet", "fault", "input", "ip", "saddr", HOST_ADDRESS,
                "tcp", "sport", str(port), "reject", "with", "tcp", "reset")

    def restart_peer_host(self):
        """The sender's host vanishes without a word (its link goes first) and boots again with the
        same address and link address but none of its old connections."""
        self.ns(self.net, "ip", "link", "del", "pb")
        self.spares.append(self.peer)
        self.peer = f"{self.peer}{len(self.spares)}"
        self._boot_peer(self.peer_bridge)
        self._add_input_table(self.peer)

    # --- figures ---------------------------------------------------------------------------
    def pids(self, namespace):
        return [int(pid) for pid in run("ip", "netns", "pids", namespace).split()]

    def close(self):
        for namespace in (self.net, self.host, self.peer, *self.spares):
            for pid in self.pids_or_none(namespace):
                try:
                    os.kill(pid, 9)
                except ProcessLookupError:
                    pass
            subprocess.run(["ip", "netns", "del", namespace], capture_output=True)
        shutil.rmtree(self.scratch, ignore_errors=True)

    def pids_or_none(self, namespace):
        try:
            return self.pids(namespace)
        except RuntimeError:
            return []

    # --- building ------------------------------------------------------------------------------
    def _add_namespace(self, namespace):
        run("ip", "netns", "add", namespace)
        self.ns(namespace, "ip", "link", "set", "lo", "up")

    def _add_input_table(self, namespace):
        self.ns(namespace, "nft", "-f", "-", stdin="""
table inet fault {
  chain input { type filter hook input priority 0; policy accept; }
}
""")

    def _boot_peer(self, bridge):
        self._add_namespace(self.peer)
        self._attach(self.peer, "pb", bridge, PEER_ADDRESS, PEER_MAC, HOST_ADDRESS, HOST_MAC)

    def _attach(self, namespace, port, bridge, address, mac, other_address, other_mac):
        """A veth pair: eth0 in the namespace, its other end a port of the network's bridge. Both
        hosts know each other's link address, so no ARP is lost to a fault."""
        self.ns(self.net, "ip", "link", "add", port, "type", "veth", "peer", "name", "eth0", "netns", namespace)
        self.ns(self.net, "ip", "link", "set", port, "master", bridge, "up")
        self.ns(namespace, "ip", "addr", "add", f"{address}/24", "dev", "eth0")
        self.ns(namespace, "ip", "link", "set", "eth0", "address", mac, "up")
        self.ns(namespace, "ip", "neigh", "replace", other_address, "lladdr", other_mac, "dev", "eth0",
                "nud", "permanent")

    def _delaying_link(self, delay):
        """The sender's port goes on a bridge of its own with tap tA; vde_switch hubs tA to
        wirefilter, which delays both ways into tap tB on the network's bridge."""
        for tap in ("tA", "tB"):
            self.ns(self.net, "ip", "tuntap", "add", tap, "mode", "tap")
        self.ns(self.net, "ip", "link", "add", "brp", "type", "bridge")
        self.ns(self.net, "ip", "link", "set", "brp", "up")
        self.ns(self.net, "ip", "link", "set", "tA", "master", "brp", "up")
        self.ns(self.net, "ip", "link", "set", "tB", "master", "br0", "up")
        switch = os.path.join(self.scratch, "switch")
        log = os.path.join(self.scratch, "vde.log")
        with open(log, "w") as out:
            subprocess.run(self.exec_argv(self.net, ["vde_switch", "--daemon", "--hub", "--tap", "tA",
                                                     "--sock", switch]),
                           stdin=subprocess.DEVNULL, stdout=out, stderr=out, check=True)
            # wirefilter reads its console from standard input: an endless pipe keeps it running.
            subprocess.run(self.exec_argv(self.net, ["setsid", "-f", "sh", "-c",
                                                     f"sleep infinity | wirefilter -v {switch}:tap://tB -d {delay}"]),
                           stdin=subprocess.DEVNULL, stdout=out, stderr=out, check=True)
        return "brp"
