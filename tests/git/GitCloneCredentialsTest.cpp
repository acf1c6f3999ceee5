#include "git/GitCloneOperation.h"
#include "git/GitError.h"
#include "git/GitLogger.h"
#include "git/GitOperationsManager.h"

#include "support/GitFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// A loopback HTTP git server that wants a password, and looks at every process's command line
// each time a request arrives (while git and its helpers run) for the password.
const char *const server = R"PY(
import base64, glob, http.server, os, subprocess, sys
root, secret, log = sys.argv[1], sys.argv[2].encode(), sys.argv[3]
expected = 'Basic ' + base64.b64encode(b'alice:' + secret).decode()
class Handler(http.server.BaseHTTPRequestHandler):
    def scan(self):
        with open(log, 'a') as out:
            out.write('request\n')
            for name in glob.glob('/proc/[0-9]*/cmdline') + glob.glob('/proc/[0-9]*/environ'):
                try:
                    data = open(name, 'rb').read()
                except OSError:
                    continue
                if secret in data and str(os.getpid()) not in name:
                    out.write('HIT ' + name + ' ' + data.replace(b'\0', b' ').decode(errors='replace') + '\n')
    def serve(self, method):
        self.scan()
        if self.headers.get('Authorization') != expected:
            self.send_response(401)
            self.send_header('WWW-Authenticate', 'Basic realm="git"')
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        path, _, query = self.path.partition('?')
        env = dict(os.environ, GIT_PROJECT_ROOT=root, GIT_HTTP_EXPORT_ALL='1', PATH_INFO=path, QUERY_STRING=query,
                   REQUEST_METHOD=method, CONTENT_TYPE=self.headers.get('Content-Type', ''), REMOTE_USER='alice',
                   REMOTE_ADDR='127.0.0.1')
        body = b''
        if method == 'POST':
            body = self.rfile.read(int(self.headers.get('Content-Length') or 0))
            env['CONTENT_LENGTH'] = str(len(body))
            if self.headers.get('Content-Encoding'):
                env['HTTP_CONTENT_ENCODING'] = self.headers['Content-Encoding']
        out = subprocess.run(['git', 'http-backend'], input=body, env=env, capture_output=True).stdout
        separator = b'\r\n\r\n' if b'\r\n\r\n' in out else b'\n\n'
        head, _, rest = out.partition(separator)
        status, headers = 200, []
        for line in head.replace(b'\r\n', b'\n').split(b'\n'):
            key, _, value = line.decode().partition(':')
            if key.lower() == 'status':
                status = int(value.split()[0])
            elif key:
                headers.append((key, value.strip()))
        self.send_response(status)
        for key, value in headers:
            self.send_header(key, value)
        self.send_header('Content-Length', str(len(rest)))
        self.end_headers()
        self.wfile.write(rest)
    def do_GET(self):
        self.serve('GET')
    def do_POST(self):
        self.serve('POST')
    def log_message(self, *args):
        pass
httpd = http.server.HTTPServer(('127.0.0.1', 0), Handler)
print(httpd.server_port, flush=True)
httpd.serve_forever()
)PY";

TEST(GitCloneCredentialsTest, APasswordInTheAddressReachesNoCommandLineAndNoConfiguration)
{
    GitFixture fixture;
    const QString source = fixture.makeRepository("source");
    fixture.git("", {"clone", "-q", "--bare", source, fixture.path("served/project.git")});
    fixture.write("server.py", server);
    // A helper the user configured would be asked first and would store what it is given.
    fixture.git("", {"config", "--global", "credential.helper", "store --file=" + fixture.path("stored")});

    // Unique to this run: a server another run left behind carries its own password in its
    // command line, which must not count as a leak of this one.
    const QString secret = QStringLiteral("s3cret-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    QProcess http;
    http.start("python3", {fixture.path("server.py"), fixture.path("served"), secret, fixture.path("requests")});
    ASSERT_TRUE(http.waitForReadyRead(30000));
    const QString port = QString::fromLatin1(http.readLine()).trimmed();

    const QString address = QStringLiteral("http://alice:%1@127.0.0.1:%2/project.git").arg(secret, port);
    const GitOperationsManager operations;
    GitCloneOperation(operations).run(address, fixture.path("clone"), false, {}, {});
    http.kill();
    http.waitForFinished();

    EXPECT_TRUE(QFile::exists(fixture.path("clone/README.md")));
    QFile requests(fixture.path("requests"));
    ASSERT_TRUE(requests.open(QIODevice::ReadOnly));
    const QByteArray seen = requests.readAll();
    EXPECT_GE(seen.count("request\n"), 2) << "the server saw the clone";
    EXPECT_FALSE(seen.contains("HIT")) << seen.constData();
    QFile config(fixture.path("clone/.git/config"));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const QByteArray written = config.readAll();
    EXPECT_FALSE(written.contains(secret.toUtf8())) << written.constData();
    EXPECT_TRUE(written.contains(QStringLiteral("url = http://127.0.0.1:%1/project.git").arg(port).toUtf8())) << written.constData();
    EXPECT_FALSE(QFile::exists(fixture.path("stored"))) << "a credential helper was handed the password";
    EXPECT_FALSE(GitLogger::shared().generateReport().contains(secret));
}

TEST(GitCloneCredentialsTest, AWrongPasswordFailsWithoutWaiting)
{
    GitFixture fixture;
    const QString source = fixture.makeRepository("source");
    fixture.git("", {"clone", "-q", "--bare", source, fixture.path("served/project.git")});
    fixture.write("server.py", server);
    QProcess http;
    http.start("python3", {fixture.path("server.py"), fixture.path("served"), "right", fixture.path("requests")});
    ASSERT_TRUE(http.waitForReadyRead(30000));
    const QString port = QString::fromLatin1(http.readLine()).trimmed();
    const GitOperationsManager operations;
    EXPECT_THROW(GitCloneOperation(operations).run(QStringLiteral("http://alice:wrong@127.0.0.1:%1/project.git").arg(port),
                                                   fixture.path("clone"), false, {}, {}),
                 GitError);
    http.kill();
    http.waitForFinished();
    EXPECT_FALSE(QDir(fixture.path("clone")).exists());
}

} // namespace
