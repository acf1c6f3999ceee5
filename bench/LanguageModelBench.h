#pragma once

#include <QStringList>

// velmora-bench make-model FAMILY DIR SIZE
// Writes a model of FAMILY (llama, qwen2, mistral, phi3, gemma2) with random 4-bit weights and
// about SIZE parameters (e.g. 1B, 20M) in the published layout, with the family's tokenizer files.
int runMakeModelBench(const QStringList &args);

// velmora-bench generate MODEL_DIR [PROMPT_TOKENS] [NEW_TOKENS]
// Loads the model, processes a prompt of PROMPT_TOKENS (default 512) and generates NEW_TOKENS
// (default 128). Prints load time, prompt and generation speed, the memory read bandwidth of all
// cores, the generation speed it bounds (bandwidth / weight bytes per token), the ratio, and the
// resident memory beside weights plus cache.
int runGenerateBench(const QStringList &args);
