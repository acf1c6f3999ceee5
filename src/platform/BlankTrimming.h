#pragma once

#include <QString>

// Names typed into fields lose the spaces and tabs around them, nothing else: a line break stays
// part of the value, so whatever checks the name afterwards still sees and refuses it.
QString trimSpacesAndTabs(const QString &text);
