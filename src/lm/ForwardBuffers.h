#pragma once

#include "lm/HugePageAllocator.h"
#include "lm/Kernels.h"

namespace lm {

// The decoder's working memory for the passes over one sequence, kept from one pass to the next
// by the sequence's cache: a long prompt runs in batches, and memory mapped afresh for each costs
// the system more than some of the batch's own arithmetic. Every element is written before it is read.
struct ForwardBuffers
{
    WorkBuffer<float> h, xn, tmp;            // residual stream, normed input, a layer part's output
    WorkBuffer<float> q, k, v, attn, fused;  // attention; `fused` holds a fused projection's rows
    WorkBuffer<float> activated, angles;     // gated feed-forward's output, rotary tables
    PreparedInput in, downIn;                // laid-out inputs of the projections
};

} // namespace lm
