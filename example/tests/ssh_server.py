"""An sshd of the test's own, to run jobs through as if on another machine."""

import getpass
import os
import shutil
import socket
import subprocess
import time
import unittest


class SshServer:
    """An sshd on a free port of 127.0.0.1 that lets in a key made for the test, and a host file
    for GNU parallel that reaches it as if it were another machine. Skips the test when sshd
    cannot start."""

    def __init__(self, tmp: str):
        self.folder = os.path.join(tmp, "sshd")
        self.hostfile = os.path.join(self.folder, "hosts")
        self.log = os.path.join(self.folder, "sshd.log")
        self.process = None

    def __enter__(self):
        sshd = shutil.which("sshd") or "/usr/sbin/sshd"
        if not os.access(sshd, os.X_OK) or not shutil.which("ssh-keygen"):
            raise unittest.SkipTest("no sshd (Debian package openssh-server): not tested")
        os.makedirs(self.folder)
        for key in ("host", "user"):
            subprocess.run(
                [
                    "ssh-keygen",
                    "-q",
                    "-t",
                    "ed25519",
                    "-N",
                    "",
                    "-f",
                    os.path.join(self.folder, key),
                ],
                check=True,
            )
        shutil.copyfile(
            os.path.join(self.folder, "user.pub"), os.path.join(self.folder, "authorized_keys")
        )
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        config = os.path.join(self.folder, "sshd_config")
        with open(config, "w") as out:
            out.write(
                f"Port {port}\nListenAddress 127.0.0.1\n"
                f"HostKey {self.folder}/host\n"
                f"AuthorizedKeysFile {self.folder}/authorized_keys\n"
                "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                "PubkeyAuthentication yes\nStrictModes no\nUsePAM no\n"
                "PermitRootLogin prohibit-password\n"
                f"PidFile {self.folder}/sshd.pid\n"
            )
        if os.geteuid() == 0 and not os.path.isdir("/run/sshd"):
            os.makedirs("/run/sshd", mode=0o755, exist_ok=True)  # sshd's privilege separation
        self.process = subprocess.Popen([sshd, "-D", "-f", config, "-E", self.log])
        ssh = (
            f"ssh -p {port} -i {self.folder}/user -o BatchMode=yes "
            f"-o StrictHostKeyChecking=no -o UserKnownHostsFile={self.folder}/known_hosts "
            f"{getpass.getuser()}@127.0.0.1"
        )
        with open(self.hostfile, "w") as hosts:
            hosts.write(f"# the test's sshd\n2/{ssh}\n")
        for _ in range(100):
            if self.process.poll() is not None:
                break
            if subprocess.run(ssh.split() + ["true"], capture_output=True).returncode == 0:
                return self
            time.sleep(0.05)
        self.__exit__()
        with open(self.log) as log:
            raise unittest.SkipTest(f"sshd did not start: {log.read().strip()[-200:]}")

    def __exit__(self, *_):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)

    def logins(self) -> int:
        with open(self.log) as log:
            return log.read().count("Accepted publickey")
