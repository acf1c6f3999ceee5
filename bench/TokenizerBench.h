#pragma once

#include <QStringList>

// velmora-bench tokenize TOKENIZER [TEXT_FILE]: loading time of a tokenizer.json (or of the one in
// a model folder), then encoding and decoding speed over the text (a built-in mixed text when no
// file is given) and the time of one very long word, which must stay linear.
int runTokenizerBench(const QStringList &args);
