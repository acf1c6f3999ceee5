/*
 * Sorts a failure by searching git's text for fixed, case-sensitive English phrases; one text can
 * match both tests, so the order in which a caller asks them matters.
 */
#include "git/GitRemoteFailure.h"

bool GitRemoteFailure::isAuthentication(const QString &errorText)
{
    return errorText.contains(QLatin1String("Authentication failed"))
        || errorText.contains(QLatin1String("could not read Username"))
        || errorText.contains(QLatin1String("could not read Password"))
        || errorText.contains(QLatin1String("terminal prompts disabled"));
}

bool GitRemoteFailure::isConnection(const QString &errorText)
{
    return errorText.contains(QLatin1String("Could not resolve host"))
        || errorText.contains(QLatin1String("unable to access"));
}
