#include "gitviews/HistoryCommitModel.h"

#include "gitviews/CommitMessageText.h"
#include "platform/VisibleName.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>

void HistoryCommitModel::setCommits(const QList<GitCommit> &commits)
{
    beginResetModel();
    m_commits = commits;
    m_lanes.clear();
    m_lanes.append(m_commits);
    endResetModel();
}

void HistoryCommitModel::appendCommits(const QList<GitCommit> &commits)
{
    if (commits.isEmpty())
        return;
    const int first = int(m_commits.size());
    beginInsertRows({}, first, first + int(commits.size()) - 1);
    m_commits.append(commits);
    m_lanes.append(commits);
    endInsertRows();
    // The row above the new ones now has a row below it, so its lane line continues down.
    if (first > 0)
        emit dataChanged(index(first - 1, GraphColumn), index(first - 1, GraphColumn));
}

QString HistoryCommitModel::relativeDate(const QDateTime &date, const QDateTime &now)
{
    const qint64 seconds = date.secsTo(now);
    const bool future = seconds < 0;
    const qint64 span = future ? -seconds : seconds;
    const auto say = [future](qint64 n, const char *one, const char *many) {
        const QString amount = QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(n == 1 ? one : many));
        return future ? QStringLiteral("in ") + amount : amount + QStringLiteral(" ago");
    };
    if (span < 60)
        return say(span, "sec.", "sec.");
    if (span < 3600)
        return say(span / 60, "min.", "min.");
    if (span < 86400)
        return say(span / 3600, "hr.", "hr.");
    if (span < 7 * 86400)
        return say(span / 86400, "day", "days");
    if (span < 30 * 86400)
        return say(span / (7 * 86400), "wk.", "wk.");
    if (span < 365 * 86400)
        return say(span / (30 * 86400), "mo.", "mo.");
    return say(span / (365 * 86400), "yr.", "yr.");
}

int HistoryCommitModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_commits.size());
}

int HistoryCommitModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryCommitModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_commits.size())
        return {};
    const GitCommit &commit = m_commits.at(index.row());
    if (role == CommitRole)
        return QVariant::fromValue(commit);
    switch (index.column()) {
    case HashColumn:
        if (role == Qt::DisplayRole)
            return commit.shortHash;
        if (role == Qt::ToolTipRole)
            return QStringLiteral("Click to view changes in this commit");
        if (role == Qt::FontRole) {
            QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            font.setPointSize(11);
            font.setWeight(QFont::Medium);
            return font;
        }
        if (role == Qt::ForegroundRole)
            return QGuiApplication::palette().color(QPalette::Highlight);
        break;
    case MessageColumn:
        if (role == Qt::DisplayRole)
            return VisibleName::of(CommitMessageText::subject(commit.summary()));
        if (role == Qt::ToolTipRole) {
            const CommitMessageText::Shown shown = CommitMessageText::forDisplay(commit.message, CommitMessageText::lineLimit);
            return shown.omitted ? shown.text + QStringLiteral("…") : shown.text;
        }
        break;
    case AuthorColumn:
        if (role == Qt::DisplayRole)
            return VisibleName::of(commit.author.name);
        break;
    case DateColumn:
        if (role == Qt::DisplayRole)
            return relativeDate(commit.timestamp, QDateTime::currentDateTime());
        if (role == Qt::ForegroundRole)
            return QGuiApplication::palette().color(QPalette::PlaceholderText);
        break;
    default:
        break;
    }
    return {};
}

QVariant HistoryCommitModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case HashColumn: return QStringLiteral("Hash");
    case MessageColumn: return QStringLiteral("Message");
    case AuthorColumn: return QStringLiteral("Author");
    case DateColumn: return QStringLiteral("Date");
    default: return QString();
    }
}
