#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUuid>

// A loopback HTTP git server (git http-backend behind Python's http.server) serving the bare
// repositories below one folder to the user "alice" with one password, for the length of one
// test. Each time a request arrives (while git and its helpers run) it looks at every process's
// command line and environment for the password and notes any hit in its request log.
class PasswordGitServer
{
public:
    PasswordGitServer(const QString &root, const QString &password) : m_password(password)
    {
        // The password reaches the server through a file: on its command line, the server would
        // find it there itself.
        QFile script(m_folder.filePath(QStringLiteral("server.py")));
        QFile secret(m_folder.filePath(QStringLiteral("password")));
        if (!script.open(QIODevice::WriteOnly) || script.write(serverScript) < 0 || !secret.open(QIODevice::WriteOnly)
            || secret.write(password.toUtf8()) < 0)
            return;
        script.close();
        secret.close();
        m_process.start(QStringLiteral("python3"), {script.fileName(), root, secret.fileName(), requestsPath()});
        if (!m_process.waitForReadyRead(30000))
            return;
        m_port = QString::fromLatin1(m_process.readLine()).trimmed();
    }
    ~PasswordGitServer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    PasswordGitServer(const PasswordGitServer &) = delete;
    PasswordGitServer &operator=(const PasswordGitServer &) = delete;

    bool isReady() const { return !m_port.isEmpty(); }
    // A password no other test uses (servers of other tests may be running meanwhile).
    static QString uniquePassword(const QString &stem) { return stem + QUuid::createUuid().toString(QUuid::Id128).left(12); }
    // "http://127.0.0.1:<port>/<repository>", with "alice:<password>@" when `userInfo` is given.
    QString url(const QString &repository, const QString &userInfo = {}) const
    {
        const QString user = userInfo.isEmpty() ? QString() : userInfo + QLatin1Char('@');
        return QStringLiteral("http://") + user + QStringLiteral("127.0.0.1:") + m_port + QLatin1Char('/') + repository;
    }
    QString password() const { return m_password; }
    // One "request" line per request, and a "HIT <file> <text>" line for each process that
    // showed the password.
    QByteArray requests() const
    {
        QFile file(requestsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QString requestsPath() const { return m_folder.filePath(QStringLiteral("requests")); }

    static inline const char *const serverScript = R"PY(
import base64, glob, http.server, os, subprocess, sys
root, log = sys.argv[1], sys.argv[3]
secret = open(sys.argv[2], 'rb').read()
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

    QTemporaryDir m_folder;
    QProcess m_process;
    QString m_password;
    QString m_port;
};
