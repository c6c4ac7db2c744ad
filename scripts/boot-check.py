#!/usr/bin/env python3
"""Boots an image under QEMU and checks what it prints and leaves in memory.

  boot-check.py --image build/Image --elf build/Image.elf --cpu cortex-a57 \
      --machine virt,gic-version=3 --append "..." \
      --expect 'Booting Zorva on physical CPU 0x0' \
      --words cpu_boot_modes=0xe11,0xe11

Waits until every --expect pattern (a regular expression) has appeared on the
serial line, then reads the 32-bit words at each --words symbol through the
QEMU monitor and compares them; the machine must still be running then (an
image that ended by itself fails, and so do words that could not be read).
With --exit STATUS the machine must instead end by itself with that status
(semihosting, as the test image does) within the timeout, and the patterns
are matched against everything it printed. Exits 0 when everything matched."""
import argparse, os, re, socket, subprocess, sys, tempfile, time

LINK_BASE = 0xffff000008080000
LOAD_BASE = 0x40080000  # RAM base + text offset on QEMU's virt machine


def symbol_address(elf, name):
    out = subprocess.run(["llvm-nm-19", elf], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] == name:
            return int(parts[0], 16)
    raise SystemExit(f"boot-check: no symbol {name} in {elf}")


class Monitor:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        for _ in range(100):
            try:
                self.sock.connect(path)
                break
            except OSError:
                time.sleep(0.05)
        self.read_until_prompt()

    def read_until_prompt(self):
        data = b""
        self.sock.settimeout(5)
        while not data.endswith(b"(qemu) "):
            chunk = self.sock.recv(4096)
            if not chunk:
                break
            data += chunk
        return re.sub(rb"\x1b\[[0-9;]*[A-Za-z]", b"", data).decode(errors="replace")

    def command(self, cmd):
        self.sock.sendall(cmd.encode() + b"\n")
        return self.read_until_prompt()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--image", required=True)
    ap.add_argument("--elf")
    ap.add_argument("--cpu", default="cortex-a72")
    ap.add_argument("--machine", default="virt,gic-version=3")
    ap.add_argument("--mem", default="1G")
    ap.add_argument("--append", default="")
    ap.add_argument("--expect", action="append", default=[])
    ap.add_argument("--reject", action="append", default=[])
    ap.add_argument("--words", action="append", default=[])
    ap.add_argument("--exit", type=int, default=None,
                    help="QEMU must end by itself with this status")
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--settle", type=float, default=0.3,
                    help="seconds to keep reading after the last expected line")
    ap.add_argument("qemu_args", nargs="*")
    a = ap.parse_args()
    if a.exit is not None and a.words:
        ap.error("--words needs a running machine; it cannot go with --exit")

    tmp = tempfile.mkdtemp(prefix="boot-check-")
    mon_path = os.path.join(tmp, "mon.sock")
    cmd = ["qemu-system-aarch64", "-machine", a.machine, "-cpu", a.cpu, "-m", a.mem,
           "-display", "none", "-serial", "stdio", "-nic", "none", "-no-reboot",
           "-semihosting-config", "enable=on,target=native",
           "-monitor", f"unix:{mon_path},server,nowait",
           "-kernel", a.image, "-append", a.append] + a.qemu_args
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    os.set_blocking(proc.stdout.fileno(), False)
    out = b""
    pending = [re.compile(p) for p in a.expect]
    deadline = time.time() + a.timeout
    done_at = None
    while time.time() < deadline:
        try:
            chunk = proc.stdout.read()
        except BlockingIOError:
            chunk = None
        if chunk:
            out += chunk
        text = out.decode(errors="replace").replace("\r", "")
        pending = [p for p in pending if not p.search(text)]
        if not pending and done_at is None:
            done_at = time.time()
        if a.exit is None and done_at is not None and time.time() - done_at >= a.settle:
            break
        if proc.poll() is not None:
            # Whatever is still in the pipe belongs to the output.
            try:
                out += proc.stdout.read() or b""
            except BlockingIOError:
                pass
            break
        time.sleep(0.02)
    text = out.decode(errors="replace").replace("\r", "")
    failures = [f"never printed: {p.pattern}" for p in pending if not p.search(text)]
    failures += [f"printed: {p}" for p in a.reject if re.search(p, text)]
    status = proc.poll()
    if a.exit is not None:
        if status is None:
            failures.append(f"QEMU did not end within {a.timeout:g} s")
        elif status != a.exit:
            failures.append(f"QEMU ended with status {status}, expected {a.exit}")
    elif status is not None:
        failures.append(f"QEMU ended by itself with status {status}"
                        + (" before the memory words could be read" if a.words else ""))

    if a.words and status is None:
        mon = Monitor(mon_path)
        for spec in a.words:
            name, want = spec.split("=")
            want = [int(w, 0) for w in want.split(",")]
            phys = symbol_address(a.elf, name) - LINK_BASE + LOAD_BASE
            reply = mon.command(f"xp /{len(want)}wx 0x{phys:x}")
            got = [int(w, 16) for w in re.findall(r"0x([0-9a-f]{8})\b", reply.split(":", 1)[-1])]
            if got != want:
                failures.append(f"{name}: {[hex(g) for g in got]}, expected {[hex(w) for w in want]}")
        try:
            mon.command("quit")
        except OSError:
            pass
    if proc.poll() is None:
        proc.kill()
    proc.wait()
    if failures:
        sys.stdout.write(text)
        for f in failures:
            print(f"boot-check: {f}", file=sys.stderr)
        return 1
    print("boot-check: all expectations met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
