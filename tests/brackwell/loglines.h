#pragma once

#include <QString>

// The log lines as the session hands them to the pane, for the expected
// columns of the tables.
inline QString green(const char *text)
{
    return QStringLiteral("<font color=\"#00FF00\">") + QString::fromUtf8(text) +
           QStringLiteral("</font>");
}

inline QString red(const char *text)
{
    return QStringLiteral("<font color=\"#FF0000\">") + QString::fromUtf8(text) +
           QStringLiteral("</font>");
}

inline QString plain(const char *text)
{
    return QString::fromUtf8(text);
}
