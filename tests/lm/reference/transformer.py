#!/usr/bin/python3
"""Independent reference for the runtime's forward pass, in numpy (float64).

usage: transformer.py MODEL_DIR TOKENS OUT [PASSES]
TOKENS is a comma-separated list of token ids; OUT receives the logits of every position as
little-endian float32, positions one after another. PASSES (comma-separated sizes, one pass of
all tokens when absent) says how the sequence reached the model with a cache: Phi-3's rotary
factors are chosen per pass by the sequence's length at its end, and the keys of earlier passes
keep theirs.
"""
import json
import math
import os
import struct
import sys

import numpy as np

DTYPES = {"F16": np.float16, "F32": np.float32, "U32": np.uint32, "F64": np.float64}


def read_safetensors(path):
    with open(path, "rb") as f:
        data = f.read()
    (n,) = struct.unpack("<Q", data[:8])
    header = json.loads(data[8:8 + n])
    base = 8 + n
    tensors = {}
    for name, entry in header.items():
        if name == "__metadata__":
            continue
        begin, end = entry["data_offsets"]
        raw = data[base + begin:base + end]
        shape = entry["shape"]
        if entry["dtype"] == "BF16":
            bits = np.frombuffer(raw, dtype="<u2").astype(np.uint32) << 16
            array = bits.view(np.float32)
        else:
            array = np.frombuffer(raw, dtype=np.dtype(DTYPES[entry["dtype"]]).newbyteorder("<"))
        tensors[name] = array.reshape(shape)
    return tensors


def load_weights(model_dir):
    index = os.path.join(model_dir, "model.safetensors.index.json")
    if os.path.exists(index):
        with open(index) as f:
            files = sorted(set(json.load(f)["weight_map"].values()))
    else:
        files = ["model.safetensors"]
    tensors = {}
    for name in files:
        tensors.update(read_safetensors(os.path.join(model_dir, name)))
    return tensors


class Weights:
    def __init__(self, tensors, config):
        self.t = tensors
        q = config.get("quantization")
        self.group = q["group_size"] if q else None

    def vector(self, name):
        return self.t[name].astype(np.float64)

    def matrix(self, name):
        w = self.t[name + ".weight"]
        if name + ".scales" not in self.t:
            return w.astype(np.float64)
        rows, words = w.shape
        # Element j of a row sits at bits 4*(j%8) of word j/8.
        shifts = np.arange(8, dtype=np.uint32) * 4
        q = ((w[:, :, None] >> shifts) & 0xF).reshape(rows, words * 8).astype(np.float64)
        scales = self.t[name + ".scales"].astype(np.float64)
        biases = self.t[name + ".biases"].astype(np.float64)
        g = self.group
        return (q.reshape(rows, -1, g) * scales[:, :, None] + biases[:, :, None]).reshape(rows, -1)


def rms_norm(x, w, eps, gemma):
    y = x / np.sqrt(np.mean(x * x, axis=-1, keepdims=True) + eps)
    return y * ((1.0 + w) if gemma else w)


def inverse_frequencies(config, head_dim, pass_ends):
    """Per position: the inverse frequencies ([seq, head_dim / 2]) and the cos/sin scale."""
    theta = config.get("rope_theta", 10000.0)
    inv = 1.0 / theta ** (np.arange(0, head_dim, 2, dtype=np.float64) / head_dim)
    scale = 1.0
    rs = config.get("rope_scaling")
    if rs:
        kind = rs.get("rope_type", rs.get("type"))
        if kind == "llama3":
            factor = rs["factor"]
            low, high = rs["low_freq_factor"], rs["high_freq_factor"]
            old = rs["original_max_position_embeddings"]
            out = []
            for f in inv:
                wavelen = 2 * math.pi / f
                if wavelen < old / high:
                    out.append(f)
                elif wavelen > old / low:
                    out.append(f / factor)
                else:
                    smooth = (old / wavelen - low) / (high - low)
                    out.append((1 - smooth) * f / factor + smooth * f)
            inv = np.array(out)
        elif kind in ("longrope", "su"):
            original = config["original_max_position_embeddings"]
            long_inv = inv / np.array(rs["long_factor"], dtype=np.float64)
            short_inv = inv / np.array(rs["short_factor"], dtype=np.float64)
            ratio = config["max_position_embeddings"] / original
            if ratio > 1:
                scale = math.sqrt(1 + math.log(ratio) / math.log(original))
            return np.array([long_inv if end > original else short_inv for end in pass_ends]), scale
    return np.tile(inv, (len(pass_ends), 1)), scale


def rope(x, positions, inv, scale):
    # x: [seq, heads, head_dim]; rotates the first half against the second half.
    angles = positions[:, None] * inv
    cos = (np.cos(angles) * scale)[:, None, :]
    sin = (np.sin(angles) * scale)[:, None, :]
    half = x.shape[-1] // 2
    a, b = x[..., :half], x[..., half:]
    return np.concatenate([a * cos - b * sin, b * cos + a * sin], axis=-1)


def forward(model_dir, tokens, passes=None):
    with open(os.path.join(model_dir, "config.json")) as f:
        config = json.load(f)
    kind = config["model_type"]
    gemma = kind == "gemma2"
    w = Weights(load_weights(model_dir), config)
    hidden = config["hidden_size"]
    heads = config["num_attention_heads"]
    kv_heads = config.get("num_key_value_heads", heads)
    head_dim = config.get("head_dim", hidden // heads)
    eps = config.get("rms_norm_eps", 1e-6)
    seq = len(tokens)
    positions = np.arange(seq, dtype=np.float64)
    pass_ends = []
    for size in passes or [seq]:
        pass_ends += [len(pass_ends) + size] * size
    assert len(pass_ends) == seq
    inv, rope_scale = inverse_frequencies(config, head_dim, pass_ends)

    embed = w.matrix("model.embed_tokens")
    h = embed[np.array(tokens)]
    if gemma:
        h = h * math.sqrt(hidden)

    if gemma and config.get("query_pre_attn_scalar"):
        attn_scale = config["query_pre_attn_scalar"] ** -0.5
    else:
        attn_scale = head_dim ** -0.5
    attn_cap = config.get("attn_logit_softcapping") if gemma else None
    final_cap = config.get("final_logit_softcapping") if gemma else None
    # Gemma 2 windows its even layers, Mistral and Phi-3 every layer; Llama and Qwen 2 none.
    window = config.get("sliding_window") if kind in ("gemma2", "mistral", "phi3") else None

    # Gemma's configs name it hidden_activation (and carry hidden_act beside it).
    activation = config.get("hidden_activation") or config.get("hidden_act") or ("gelu" if gemma else "silu")

    qi = np.arange(seq)[:, None]
    kj = np.arange(seq)[None, :]
    causal = kj <= qi

    for layer in range(config["num_hidden_layers"]):
        p = "model.layers.%d." % layer
        x = rms_norm(h, w.vector(p + "input_layernorm.weight"), eps, gemma)
        if kind == "phi3":
            qkv = x @ w.matrix(p + "self_attn.qkv_proj").T
            q = qkv[:, :heads * head_dim]
            k = qkv[:, heads * head_dim:(heads + kv_heads) * head_dim]
            v = qkv[:, (heads + kv_heads) * head_dim:]
        else:
            q = x @ w.matrix(p + "self_attn.q_proj").T
            k = x @ w.matrix(p + "self_attn.k_proj").T
            v = x @ w.matrix(p + "self_attn.v_proj").T
            if kind == "qwen2":
                q = q + w.vector(p + "self_attn.q_proj.bias")
                k = k + w.vector(p + "self_attn.k_proj.bias")
                v = v + w.vector(p + "self_attn.v_proj.bias")
        q = rope(q.reshape(seq, heads, head_dim), positions, inv, rope_scale)
        k = rope(k.reshape(seq, kv_heads, head_dim), positions, inv, rope_scale)
        v = v.reshape(seq, kv_heads, head_dim)
        group = heads // kv_heads
        k = np.repeat(k, group, axis=1)
        v = np.repeat(v, group, axis=1)
        scores = np.einsum("qhd,khd->hqk", q, k) * attn_scale
        if attn_cap:
            scores = np.tanh(scores / attn_cap) * attn_cap
        mask = causal.copy()
        if window and (not gemma or layer % 2 == 0):
            mask &= (qi - kj) < window
        scores = np.where(mask[None], scores, -np.inf)
        scores = scores - scores.max(axis=-1, keepdims=True)
        probs = np.exp(scores)
        probs /= probs.sum(axis=-1, keepdims=True)
        attn = np.einsum("hqk,khd->qhd", probs, v).reshape(seq, heads * head_dim)
        o = attn @ w.matrix(p + "self_attn.o_proj").T
        if gemma:
            o = rms_norm(o, w.vector(p + "post_attention_layernorm.weight"), eps, True)
            h = h + o
            x = rms_norm(h, w.vector(p + "pre_feedforward_layernorm.weight"), eps, True)
        else:
            h = h + o
            x = rms_norm(h, w.vector(p + "post_attention_layernorm.weight"), eps, False)
        if kind == "phi3":
            gu = x @ w.matrix(p + "mlp.gate_up_proj").T
            inter = gu.shape[-1] // 2
            gate, up = gu[:, :inter], gu[:, inter:]
        else:
            gate = x @ w.matrix(p + "mlp.gate_proj").T
            up = x @ w.matrix(p + "mlp.up_proj").T
        if activation.startswith("gelu"):
            act = 0.5 * gate * (1 + np.tanh(math.sqrt(2 / math.pi) * (gate + 0.044715 * gate ** 3)))
        else:
            act = gate / (1 + np.exp(-gate))
        d = (act * up) @ w.matrix(p + "mlp.down_proj").T
        if gemma:
            d = rms_norm(d, w.vector(p + "post_feedforward_layernorm.weight"), eps, True)
        h = h + d

    h = rms_norm(h, w.vector("model.norm.weight"), eps, gemma)
    tied = config.get("tie_word_embeddings", gemma)
    head = embed if tied else w.matrix("lm_head")
    logits = h @ head.T
    if final_cap:
        logits = np.tanh(logits / final_cap) * final_cap
    return logits


def main():
    model_dir, tokens, out = sys.argv[1], sys.argv[2], sys.argv[3]
    passes = [int(p) for p in sys.argv[4].split(",")] if len(sys.argv) > 4 else None
    logits = forward(model_dir, [int(t) for t in tokens.split(",")], passes)
    logits.astype("<f4").tofile(out)


if __name__ == "__main__":
    main()
