#include "app/SingleInstance.h"

#include "files/FileSystem.h"
#include "files/Folders.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>

namespace holm {

namespace {

// The whole conversation: the launch sends one request line, the running
// copy answers one line once its window has been brought forward.
constexpr QByteArrayView kActivate = "ACTIVATE";
constexpr QByteArrayView kDone = "OK\n";
// A request longer than this is not ours; drop it instead of buffering.
constexpr qint64 kMaxRequest = 4096;
constexpr int kRetryMsecs = 50;

// Tokens are opaque printable text; keep anything else out of the line.
QByteArray cleanToken(const QString &token)
{
    QByteArray bytes = token.toUtf8().left(1024);
    bytes.removeIf([](char c) { return static_cast<unsigned char>(c) < 0x21; });
    return bytes;
}

} // namespace

SingleInstance::SingleInstance(QString lockFolder, QString socketFolder, QString name, QObject *parent)
    : QObject(parent)
    , m_lockFolder(std::move(lockFolder))
    , m_socketFolder(std::move(socketFolder))
    , m_name(std::move(name))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    // The lock goes last: while it is held no other copy may take the socket name.
    if (m_lock)
        m_lock->unlock();
}

QString SingleInstance::defaultLockFolder()
{
    // The folder that holds the vault's own folder: the lock must be found
    // by every copy that would open this vault, whatever its runtime folder.
    return QDir(Folders::standard().applicationSupportPath()).filePath(QStringLiteral("KestruneHolmcrest"));
}

QString SingleInstance::defaultSocketFolder()
{
    return Folders::defaultPrivateTemporary();
}

QString SingleInstance::lockPath() const
{
    return QDir(m_lockFolder).filePath(m_name + QStringLiteral(".lock"));
}

QString SingleInstance::socketPath() const
{
    // One runtime folder may serve copies over different data folders (two
    // vaults, each with its own lock): each vault's copy answers on its own
    // name, so a launch reaches the copy that holds the lock it found.
    QString vault = QFileInfo(m_lockFolder).canonicalFilePath();
    if (vault.isEmpty())
        vault = QDir::cleanPath(QFileInfo(m_lockFolder).absoluteFilePath());
    const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(vault), QCryptographicHash::Sha256);
    return QDir(m_socketFolder)
        .filePath(m_name + u'-' + QString::fromLatin1(digest.left(8).toHex()) + QStringLiteral(".socket"));
}

QString SingleInstance::launchActivationToken()
{
    // Wayland's activation token, else the X11 startup id. Read these before
    // the application object exists: the platform plug-ins consume them.
    QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    if (token.isEmpty())
        token = qEnvironmentVariable("DESKTOP_STARTUP_ID");
    return token;
}

SingleInstance::Outcome SingleInstance::claim(const QString &activationToken, std::chrono::milliseconds timeout)
{
    try {
        // The data folder may be a link to another disk, as the vault may;
        // only the socket's folder must be private to this user.
        FileSystem::real().makeDirectory(m_lockFolder, 0700);
        Folders::ensurePrivateDirectory(m_socketFolder);
    } catch (const FileError &error) {
        m_error = QString::fromStdString(error.what());
        return Outcome::Failed;
    }

    m_lock = std::make_unique<QLockFile>(lockPath());
    // A running copy may hold the lock for weeks: never judge it by age. A
    // lock whose process is gone (or whose number now belongs to another
    // program) is still recovered.
    m_lock->setStaleLockTime(0);

    const QDeadlineTimer deadline(timeout);
    for (;;) {
        if (m_lock->tryLock(0)) {
            // Without the socket, later launches cannot hand over and give up
            // after their timeout; the lock alone still keeps them out.
            listen();
            return Outcome::Primary;
        }
        if (m_lock->error() != QLockFile::LockFailedError) {
            m_error = QStringLiteral("Cannot create the lock file ") + lockPath();
            return Outcome::Failed;
        }
        // The running copy may have just taken the lock and not listen yet,
        // or be ending and about to release it: try both again until the deadline.
        if (handOver(activationToken, static_cast<int>(deadline.remainingTime())))
            return Outcome::HandedOver;
        if (deadline.hasExpired()) {
            m_error = heldLockMessage();
            return Outcome::Failed;
        }
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(kRetryMsecs, deadline.remainingTime())));
    }
}

QString SingleInstance::heldLockMessage() const
{
    // Say who holds the vault and where: the holder may run in another
    // session or on another machine sharing this home folder, and a lock
    // left by a machine that went down is only ever removed by hand.
    qint64 pid = 0;
    QString host;
    QString program;
    QString holder;
    if (m_lock->getLockInfo(&pid, &host, &program))
        holder = QStringLiteral(" (process %1 on %2)")
                     .arg(QString::number(pid), host.isEmpty() ? QStringLiteral("?") : host);
    return QStringLiteral("Another copy is already running over the vault in %1%2 and cannot be reached from here "
                          "to bring its window forward, so this copy does not start. Close the other copy first; "
                          "if it no longer runs, remove %3.")
        .arg(QDir::toNativeSeparators(m_lockFolder), holder, QDir::toNativeSeparators(lockPath()));
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    // A socket file left by a copy that died would refuse the name; we hold the lock, so it is stale.
    QLocalServer::removeServer(socketPath());
    if (!m_server->listen(socketPath())) {
        m_error = m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (m_server->hasPendingConnections())
            serveConnection();
    });
    return true;
}

void SingleInstance::serveConnection()
{
    QLocalSocket *socket = m_server->nextPendingConnection();
    if (!socket)
        return;
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kMaxRequest)
                socket->abort();
            return;
        }
        const QByteArray line = socket->readLine(kMaxRequest).trimmed();
        const qsizetype space = line.indexOf(' ');
        const QByteArray verb = space < 0 ? line : line.left(space);
        if (verb != kActivate) {
            socket->abort();
            return;
        }
        const QByteArray token = space < 0 ? QByteArray() : line.mid(space + 1);
        Q_EMIT activationRequested(QString::fromUtf8(token));
        socket->write(kDone.data(), kDone.size());
        socket->disconnectFromServer();
    });
}

bool SingleInstance::handOver(const QString &activationToken, int msecs)
{
    const QDeadlineTimer deadline(std::max(msecs, 0));
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return false;
    QByteArray request = kActivate.toByteArray();
    const QByteArray token = cleanToken(activationToken);
    if (!token.isEmpty())
        request += ' ' + token;
    request += '\n';
    socket.write(request);
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
        return false;
    // The running copy answers from its event loop, which may still be busy building its window.
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return false;
    }
    return socket.readLine(kMaxRequest) == kDone;
}

void SingleInstance::bringForward(QWidget &window, const QString &activationToken)
{
    // Wayland grants the focus only with the launch's token; the platform
    // plug-in reads it from here when asked to activate.
    if (!activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace holm
