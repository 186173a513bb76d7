"""The agent's modern notifications end to end: webhooks to a local HTTP receiver, mail through a
local SMTP server that insists on STARTTLS and a login, and `Torvane --test-notify`, which tries
every configured channel once."""

import http.server
import json
import os
import pty
import select
import ssl
import subprocess
import termios
import threading
import time
import tty

import pytest
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult

from kelvora_env import wait_until
from torvane_site import (MAIL_FAILED, MAIL_SENT, TORVANE, free_port,
                          site)  # noqa: F401 (the fixture)

FAIL_TEXT = "Attention! Utility Power Failure!"
TEST_SUBJECT = "Torvane: a test of the notifications"
USER, PASSWORD = "ops", "s3cret pass"


# --- a webhook receiver ----------------------------------------------------------------------

class Receiver:
    """An HTTP server on 127.0.0.1 that records every POST and answers `status`."""

    def __init__(self, status=200):
        self.status = status
        self.posts = []
        self.lock = threading.Lock()
        receiver = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                length = min(int(self.headers.get("Content-Length", "0")), 1 << 20)
                body = self.rfile.read(length)
                with receiver.lock:
                    receiver.posts.append({"path": self.path, "headers": dict(self.headers),
                                           "body": body})
                self.send_response(receiver.status)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/hook"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def events(self):
        with self.lock:
            return [json.loads(p["body"])["event"] for p in self.posts]

    def bodies(self):
        with self.lock:
            return [json.loads(p["body"]) for p in self.posts]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


@pytest.fixture
def receiver():
    r = Receiver()
    yield r
    r.close()


# --- a mail server with STARTTLS and a login -------------------------------------------------

class Mailbox:
    def __init__(self):
        self.mails = []
        self.logins = []

    async def handle_DATA(self, server, session, envelope):
        self.mails.append({"to": envelope.rcpt_tos, "from": envelope.mail_from,
                           "tls": session.ssl is not None,
                           "authenticated": session.authenticated,
                           "content": envelope.original_content.decode("latin-1")})
        return "250 OK"

    def authenticate(self, server, session, envelope, mechanism, auth_data):
        ok = auth_data.login == USER.encode() and auth_data.password == PASSWORD.encode()
        self.logins.append((auth_data.login.decode(), ok))
        # handled=False: aiosmtpd answers 235 or 535 itself.
        return AuthResult(success=ok, handled=False)


@pytest.fixture(scope="module")
def certificate(tmp_path_factory):
    """A self-signed certificate for 127.0.0.1, and its key."""
    place = tmp_path_factory.mktemp("tls")
    cert, key = place / "cert.pem", place / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", str(key), "-out", str(cert)], check=True, capture_output=True,
                   timeout=60)
    return cert, key


@pytest.fixture
def tls_mail(certificate):
    cert, key = certificate
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(str(cert), str(key))
    box = Mailbox()
    controller = Controller(box, hostname="127.0.0.1", port=free_port(), tls_context=context,
                            require_starttls=True, authenticator=box.authenticate,
                            auth_required=True, auth_require_tls=True)
    controller.start()
    box.port = controller.port
    box.cert = cert
    try:
        yield box
    finally:
        controller.stop()


def secure_mail_env(site, box, password=PASSWORD, verify=True):
    site.extra_env.update(TORVANE_SMTP_TLS="starttls", TORVANE_SMTP_USER=USER,
                          TORVANE_SMTP_PASSWORD=password)
    if verify:
        site.extra_env["TORVANE_SMTP_CA"] = str(box.cert)
    else:
        site.extra_env["TORVANE_SMTP_VERIFY"] = "0"


def test_a_utility_failure_and_its_end_are_posted_to_the_webhook(site, receiver):
    site.extra_env["TORVANE_WEBHOOKS"] = receiver.url
    site.configure(acFailDelay=30)
    site.start()
    site.ups.ctl("utility", "fail")
    wait_until(lambda: "utility_failure" in receiver.events(), 30, "the utility failure post")
    site.ups.ctl("utility", "ok")
    wait_until(lambda: "utility_restored" in receiver.events(), 30, "the restored post")
    time.sleep(2)  # no second post of either comes
    events = receiver.events()
    assert events.count("utility_failure") == 1 and events.count("utility_restored") == 1, events
    assert events.index("utility_failure") < events.index("utility_restored")
    with receiver.lock:
        post = next(p for p in receiver.posts if b"utility_failure" in p["body"])
    assert post["path"] == "/hook"
    assert post["headers"]["Content-Type"] == "application/json"
    failure = next(b for b in receiver.bodies() if b["event"] == "utility_failure")
    assert failure["message"] == FAIL_TEXT
    assert failure["priority"] == 8
    assert failure["title"] == f"Torvane on {failure['host']}: utility power failed"
    assert failure["time"].endswith("Z")
    assert isinstance(failure["ups"], dict) and failure["ups"]["on_battery"] is True
    restored = next(b for b in receiver.bodies() if b["event"] == "utility_restored")
    assert restored["priority"] == 5 and restored["ups"]["on_battery"] is False


def test_a_utility_failure_is_mailed_over_starttls_after_a_login(site, tls_mail):
    secure_mail_env(site, tls_mail)
    site.upsrec("msgtab", address0="ops@example.com")
    site.configure(acFailDelay=30, emailOn=1, mailServer=f"127.0.0.1:{tls_mail.port}")
    site.start()
    site.ups.ctl("utility", "fail")
    wait_until(lambda: MAIL_SENT in site.event_ids(), 60, "the mail sent")
    assert len(tls_mail.mails) == 1
    mail = tls_mail.mails[0]
    assert mail["to"] == ["ops@example.com"]
    assert mail["tls"] and mail["authenticated"]
    assert tls_mail.logins == [(USER, True)]
    assert mail["from"].startswith("torvane@")
    assert f"Subject: {FAIL_TEXT}\r\n" in mail["content"]
    assert "To: <ops@example.com>\r\n" in mail["content"]
    assert MAIL_FAILED not in site.event_ids()


def test_a_wrong_password_is_logged_as_a_failed_mail(site, tls_mail):
    secure_mail_env(site, tls_mail, password="wrong", verify=False)
    site.upsrec("msgtab", address0="ops@example.com")
    site.configure(acFailDelay=30, emailOn=1, mailServer=f"127.0.0.1:{tls_mail.port}")
    site.start()
    site.ups.ctl("utility", "fail")
    wait_until(lambda: MAIL_FAILED in site.event_ids(), 60, "the failed mail")
    assert (MAIL_FAILED, 1) in site.events()  # an error
    assert tls_mail.logins == [(USER, False)]
    assert tls_mail.mails == []
    assert MAIL_SENT not in site.event_ids()


def test_mail_that_must_be_private_is_not_sent_to_a_server_without_starttls(site, receiver):
    # A server that offers no STARTTLS at all: the mail fails rather than going in the clear.
    box = Mailbox()
    controller = Controller(box, hostname="127.0.0.1", port=free_port())
    controller.start()
    try:
        site.extra_env.update(TORVANE_SMTP_TLS="starttls", TORVANE_SMTP_USER=USER,
                              TORVANE_SMTP_PASSWORD=PASSWORD)
        site.upsrec("msgtab", address0="ops@example.com")
        site.configure(emailOn=1, mailServer=f"127.0.0.1:{controller.port}")
        result = run_test_notify(site)
        assert result.returncode == 1, result.stdout
        assert "mail to ops@example.com: failed: " in result.stdout
        assert box.mails == []
    finally:
        controller.stop()


# --- Torvane --test-notify -------------------------------------------------------------------

def run_test_notify(site, *args):
    return subprocess.run([TORVANE, "--test-notify", *args], env=site.env(), capture_output=True,
                          text=True, timeout=120)


def test_the_test_command_sends_one_webhook_and_one_mail_beside_a_running_agent(
        site, receiver, tls_mail):
    secure_mail_env(site, tls_mail)
    site.extra_env["TORVANE_WEBHOOKS"] = receiver.url
    # The same address for two kinds is mailed once.
    site.upsrec("msgtab", address0="ops@example.com", address1="ops@example.com")
    site.configure(emailOn=1, mailServer=f"127.0.0.1:{tls_mail.port}")
    site.start(fast=False)
    result = run_test_notify(site)
    assert result.returncode == 0, result.stdout + result.stderr
    lines = result.stdout.splitlines()
    assert "mail to ops@example.com: sent" in lines
    assert f"webhook {receiver.url}: sent" in lines
    assert lines[-1] == "2 sent, 0 failed"
    assert receiver.events() == ["test"]
    body = receiver.bodies()[0]
    assert body["priority"] == 5 and isinstance(body["ups"], dict)
    assert len(tls_mail.mails) == 1
    assert f"Subject: {TEST_SUBJECT}\r\n" in tls_mail.mails[0]["content"]
    assert tls_mail.mails[0]["tls"] and tls_mail.mails[0]["authenticated"]
    # The agent was left alone: still running, and the test's mail is not in its event log.
    assert site.proc.poll() is None
    assert MAIL_SENT not in site.event_ids()


def test_the_test_command_fails_when_the_receiver_is_down(site):
    dead = f"http://ops:hidden@127.0.0.1:{free_port()}/hook"
    site.extra_env["TORVANE_WEBHOOKS"] = dead
    site.configure()
    result = run_test_notify(site)
    assert result.returncode == 1
    shown = dead.replace(":hidden@", ":***@")
    failures = [line for line in result.stdout.splitlines()
                if line.startswith(f"webhook {shown}: failed: ")]
    assert len(failures) == 2, result.stdout  # both attempts
    assert "hidden" not in result.stdout + result.stderr
    assert result.stdout.splitlines()[-1] == "0 sent, 1 failed"


def test_the_test_command_counts_a_mail_to_a_dead_server_as_failed(site, receiver):
    site.extra_env["TORVANE_WEBHOOKS"] = receiver.url
    site.upsrec("msgtab", address2="a@example.com")
    site.configure(emailOn=1, mailServer=f"127.0.0.1:{free_port()}")
    result = run_test_notify(site)
    assert result.returncode == 1
    assert "mail to a@example.com: failed: " in result.stdout
    assert f"webhook {receiver.url}: sent" in result.stdout
    assert result.stdout.splitlines()[-1] == "1 sent, 1 failed"


def test_the_test_command_with_nothing_configured_says_so(site):
    site.configure()
    result = run_test_notify(site)
    assert result.returncode == 1
    assert result.stdout == "nothing to test: no channel is configured\n"
    assert run_test_notify(site, "extra").returncode == 2


@pytest.mark.filterwarnings("ignore:Requiring AUTH while not requiring TLS")
def test_the_test_command_mails_over_tls_from_the_first_byte(site, certificate):
    cert, key = certificate
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(str(cert), str(key))
    box = Mailbox()
    # aiosmtpd offers AUTH on a TLS connection only after its own STARTTLS unless told that
    # this one is encrypted already.
    controller = Controller(box, hostname="127.0.0.1", port=free_port(), ssl_context=context,
                            authenticator=box.authenticate, auth_required=True,
                            auth_require_tls=False)
    controller.start()
    try:
        site.extra_env.update(TORVANE_SMTP_TLS="tls", TORVANE_SMTP_USER=USER,
                              TORVANE_SMTP_PASSWORD=PASSWORD, TORVANE_SMTP_CA=str(cert))
        site.upsrec("msgtab", address6="ups@example.com")
        site.configure(emailOn=1, mailServer=f"127.0.0.1:{controller.port}")
        result = run_test_notify(site)
        assert result.returncode == 0, result.stdout + result.stderr
        assert result.stdout.splitlines() == ["mail to ups@example.com: sent", "1 sent, 0 failed"]
        assert len(box.mails) == 1 and box.mails[0]["authenticated"]
        # Without the certificate authority the server's own certificate is not trusted.
        del site.extra_env["TORVANE_SMTP_CA"]
        result = run_test_notify(site)
        assert result.returncode == 1
        assert "mail to ups@example.com: failed: " in result.stdout
        assert len(box.mails) == 1
    finally:
        controller.stop()


def test_the_test_command_pages_with_the_first_kind_that_has_a_number(site):
    master, slave = pty.openpty()
    tty.setraw(slave, termios.TCSANOW)
    try:
        site.extra_env["TORVANE_COM2"] = os.ttyname(slave)
        site.upsrec("msgtab", number0="5550000", number1="5551234", code1="911")
        site.configure(pagerOn=1, pagerPort=1)
        result = run_test_notify(site)
        assert result.returncode == 0, result.stdout + result.stderr
        assert "page to 5551234 on COM2 (kind 1): sent" in result.stdout.splitlines()
        seen = b""
        while select.select([master], [], [], 0)[0]:
            seen += os.read(master, 4096)
        assert seen == b"ate0\rATDT5551234,,,,911\r"
    finally:
        os.close(master)
        os.close(slave)
