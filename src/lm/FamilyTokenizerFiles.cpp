/*
 * Writes a tokenizer.json and a tokenizer_config.json of a chosen vocabulary size for one of five
 * model families. The family's row in a table supplies the special tokens, the handling of spaces
 * and the chat template, while the ordinary tokens are learnt from a short built-in text by
 * MergeLearner. The learner's base tokens must all be added before the number of merges is worked
 * out, because from then on each merge adds exactly one token and the total has to come out at the
 * requested size. Ids are handed out last, and both files are built from them.
 */
#include "lm/FamilyTokenizerFiles.h"

#include "lm/ByteLevelAlphabet.h"
#include "lm/UnicodeRegex.h"
#include "lm/Utf8.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace lm {

namespace {

// The text the small vocabularies are learnt from: enough English, code and a little of other
// scripts that common words become single tokens.
constexpr const char *trainingText = R"(The quick brown fox jumps over the lazy dog. The dog was not amused, and the fox ran into the forest.
A file manager shows the files and folders of your computer. You can copy, move, rename and delete files,
open them with the right application, and look at a preview of their contents before you open them.
The assistant answers questions about your files. It can search for a file by name, read a text file,
and summarise what a folder holds. When you ask it to do something, it tells you what it is going to do
before it does it, and it never deletes or changes a file without asking you first.
Git keeps the history of a project: every commit records the changes to the files, who made them and when.
A branch is a line of development; you can merge one branch into another, rebase it onto a newer commit,
or stash your changes for later. The repository lives in a hidden folder called .git in the project's root.
def greet(name):
    return "Hello, " + name + "!"

for index in range(10):
    print(index, greet("world"))
int main(int argc, char **argv) { return argc > 1 ? 0 : 1; }
Numbers: 0 1 2 3 4 5 6 7 8 9 10 12 42 100 256 1024 2048 65536 3.14159 2.71828 1,000,000
Questions? Answers! Quotes "like this" and 'like that'; semicolons; colons: dashes - and -- and ---.
It's the user's choice; they're sure we'll see what you've done and I'd say I'm glad.
Café, naïve, façade, über, smörgåsbord, jalapeño.
Привет, как дела? Всё хорошо.
日本語のテキストと中文文本。
)";

// A token that is matched as a whole instead of being built by merges. The flags go into the JSON
// as they stand: {"<tool_call>", false} is an added token that is not special, and {"<|user|>",
// true, true} also takes in the whitespace to its right.
struct Special {
    std::string content;
    bool special = true;
    bool rstrip = false;
};

// The tokenizer files a family's published checkpoints ship, as one row of facts.
struct Family {
    // Compared with the whole requested type, so a near match such as "llama3" finds no row.
    const char *modelType;
    // Chooses between the two kinds of vocabulary: characters that stand for bytes, or "<0xNN>"
    // byte tokens plus whole characters with U+2581 for a space.
    bool byteLevel;
    std::string splitPattern{};              // byte-level only
    std::vector<Special> leadingSpecials{};  // ids from 0
    std::vector<Special> trailingSpecials{}; // the last ids of the vocabulary
    // An empty name means that the family has no such token; both files then hold null for it.
    std::string bos{}, eos{}, unk{}, pad{};
    bool addsBos = false; // the post-processor puts `bos` before the text
    // Read only for families that are not byte-level; the others carry the space in the byte
    // alphabet.
    enum class SpaceStyle { Metaspace, PrependNormalizer, ReplaceOnly } spaceStyle = SpaceStyle::Metaspace;
    const char *chatTemplate;
    // True writes a merge as ["a", "b"], false as "a b".
    bool mergesAsPairs = false;
};

// Digits are taken in runs of up to three, so "12345" splits into "123" and "45". Because a letter
// run may take one preceding character that is no letter, digit or line break, " dog" stays one
// piece with its space.
constexpr const char *llamaPattern =
    R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)";
// Differs from the pattern above only in the digits, which are split one by one: "12345" gives
// five pieces.
constexpr const char *qwenPattern =
    R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)";

// Writes the BOS token itself, and a system turn with the date lines even when the conversation
// has no system message. With no tools passed in, "tools" becomes none and all the tool branches
// are skipped. The date comes from strftime_now where the engine offers it, otherwise from the
// fixed text.
constexpr const char *llamaTemplate = R"TPL({{- bos_token }}
{%- if custom_tools is defined %}
    {%- set tools = custom_tools %}
{%- endif %}
{%- if not tools_in_user_message is defined %}
    {%- set tools_in_user_message = true %}
{%- endif %}
{%- if not date_string is defined %}
    {%- if strftime_now is defined %}
        {%- set date_string = strftime_now("%d %b %Y") %}
    {%- else %}
        {%- set date_string = "26 Jul 2024" %}
    {%- endif %}
{%- endif %}
{%- if not tools is defined %}
    {%- set tools = none %}
{%- endif %}

{#- This block extracts the system message, so we can slot it into the right place. #}
{%- if messages[0]['role'] == 'system' %}
    {%- set system_message = messages[0]['content']|trim %}
    {%- set messages = messages[1:] %}
{%- else %}
    {%- set system_message = "" %}
{%- endif %}

{#- System message #}
{{- "<|start_header_id|>system<|end_header_id|>\n\n" }}
{%- if tools is not none %}
    {{- "Environment: ipython\n" }}
{%- endif %}
{{- "Cutting Knowledge Date: December 2023\n" }}
{{- "Today Date: " + date_string + "\n\n" }}
{%- if tools is not none and not tools_in_user_message %}
    {{- "You have access to the following functions. To call a function, please respond with JSON for a function call." }}
    {{- 'Respond in the format {"name": function name, "parameters": dictionary of argument name and its value}.' }}
    {{- "Do not use variables.\n\n" }}
    {%- for t in tools %}
        {{- t | tojson(indent=4) }}
        {{- "\n\n" }}
    {%- endfor %}
{%- endif %}
{{- system_message }}
{{- "<|eot_id|>" }}

{#- Custom tools are passed in a user message with some extra guidance #}
{%- if tools_in_user_message and not tools is none %}
    {#- Extract the first user message so we can plug it in here #}
    {%- if messages | length != 0 %}
        {%- set first_user_message = messages[0]['content']|trim %}
        {%- set messages = messages[1:] %}
    {%- else %}
        {{- raise_exception("Cannot put tools in the first user message when there's no first user message!") }}
{%- endif %}
    {{- '<|start_header_id|>user<|end_header_id|>\n\n' -}}
    {{- "Given the following functions, please respond with a JSON for a function call " }}
    {{- "with its proper arguments that best answers the given prompt.\n\n" }}
    {{- 'Respond in the format {"name": function name, "parameters": dictionary of argument name and its value}.' }}
    {{- "Do not use variables.\n\n" }}
    {%- for t in tools %}
        {{- t | tojson(indent=4) }}
        {{- "\n\n" }}
    {%- endfor %}
    {{- first_user_message + "<|eot_id|>"}}
{%- endif %}

{%- for message in messages %}
    {%- if not (message.role == 'ipython' or message.role == 'tool' or 'tool_calls' in message) %}
        {{- '<|start_header_id|>' + message['role'] + '<|end_header_id|>\n\n'+ message['content'] | trim + '<|eot_id|>' }}
    {%- elif 'tool_calls' in message %}
        {%- if not message.tool_calls|length == 1 %}
            {{- raise_exception("This model only supports single tool-calls at once!") }}
        {%- endif %}
        {%- set tool_call = message.tool_calls[0].function %}
        {{- '<|start_header_id|>assistant<|end_header_id|>\n\n' -}}
        {{- '{"name": "' + tool_call.name + '", ' }}
        {{- '"parameters": ' }}
        {{- tool_call.arguments | tojson }}
        {{- "}" }}
        {{- "<|eot_id|>" }}
    {%- elif message.role == "tool" or message.role == "ipython" %}
        {{- "<|start_header_id|>ipython<|end_header_id|>\n\n" }}
        {%- if message.content is mapping or message.content is iterable %}
            {{- message.content | tojson }}
        {%- else %}
            {{- message.content }}
        {%- endif %}
        {{- "<|eot_id|>" }}
    {%- endif %}
{%- endfor %}
{%- if add_generation_prompt %}
    {{- '<|start_header_id|>assistant<|end_header_id|>\n\n' }}
{%- endif %}
)TPL";

// Writes no BOS. A conversation without a leading system message gets the default system text; a
// leading one is written before the loop, which therefore skips a system message at its first
// position but still writes later ones. A single user message "Hi" gives the default system turn,
// then "<|im_start|>user", a line break, "Hi<|im_end|>" and, if asked for, the opening of the
// assistant turn.
constexpr const char *qwenTemplate = R"TPL({%- if tools %}
    {{- '<|im_start|>system\n' }}
    {%- if messages[0]['role'] == 'system' %}
        {{- messages[0]['content'] }}
    {%- else %}
        {{- 'You are Qwen, created by Alibaba Cloud. You are a helpful assistant.' }}
    {%- endif %}
    {{- "\n\n# Tools\n\nYou may call one or more functions to assist with the user query.\n\nYou are provided with function signatures within <tools></tools> XML tags:\n<tools>" }}
    {%- for tool in tools %}
        {{- "\n" }}
        {{- tool | tojson }}
    {%- endfor %}
    {{- "\n</tools>\n\nFor each function call, return a json object with function name and arguments within <tool_call></tool_call> XML tags:\n<tool_call>\n{\"name\": <function-name>, \"arguments\": <args-json-object>}\n</tool_call><|im_end|>\n" }}
{%- else %}
    {%- if messages[0]['role'] == 'system' %}
        {{- '<|im_start|>system\n' + messages[0]['content'] + '<|im_end|>\n' }}
    {%- else %}
        {{- '<|im_start|>system\nYou are Qwen, created by Alibaba Cloud. You are a helpful assistant.<|im_end|>\n' }}
    {%- endif %}
{%- endif %}
{%- for message in messages %}
    {%- if (message.role == "user") or (message.role == "system" and not loop.first) or (message.role == "assistant" and not message.tool_calls) %}
        {{- '<|im_start|>' + message.role + '\n' + message.content + '<|im_end|>' + '\n' }}
    {%- elif message.role == "assistant" %}
        {{- '<|im_start|>' + message.role }}
        {%- if message.content %}
            {{- '\n' + message.content }}
        {%- endif %}
        {%- for tool_call in message.tool_calls %}
            {%- if tool_call.function is defined %}
                {%- set tool_call = tool_call.function %}
            {%- endif %}
            {{- '\n<tool_call>\n{"name": "' }}
            {{- tool_call.name }}
            {{- '", "arguments": ' }}
            {{- tool_call.arguments | tojson }}
            {{- '}\n</tool_call>' }}
        {%- endfor %}
        {{- '<|im_end|>\n' }}
    {%- elif message.role == "tool" %}
        {%- if (loop.index0 == 0) or (messages[loop.index0 - 1].role != "tool") %}
            {{- '<|im_start|>user' }}
        {%- endif %}
        {{- '\n<tool_response>\n' }}
        {{- message.content }}
        {{- '\n</tool_response>' }}
        {%- if loop.last or (messages[loop.index0 + 1].role != "tool") %}
            {{- '<|im_end|>\n' }}
        {%- endif %}
    {%- endif %}
{%- endfor %}
{%- if add_generation_prompt %}
    {{- '<|im_start|>assistant\n' }}
{%- endif %}
)TPL";

// There is no system turn: the system text is put into the last message, provided that is a user
// message. System "S" and user "U" give "<s>[INST] S", a blank line and "U[/INST]". User and
// assistant turns must alternate, starting with the user, or rendering fails. The generation
// prompt flag is not read, as "[/INST]" already ends the user's part.
constexpr const char *mistralTemplate = R"TPL({%- if messages[0]["role"] == "system" %}
    {%- set system_message = messages[0]["content"] %}
    {%- set loop_messages = messages[1:] %}
{%- else %}
    {%- set loop_messages = messages %}
{%- endif %}
{%- if not tools is defined %}
    {%- set tools = none %}
{%- endif %}
{%- set user_messages = loop_messages | selectattr("role", "equalto", "user") | list %}

{#- This block checks for alternating user/assistant messages, skipping tool calling messages #}
{%- set ns = namespace() %}
{%- set ns.index = 0 %}
{%- for message in loop_messages %}
    {%- if not (message.role == "tool" or message.role == "tool_results" or (message.tool_calls is defined and message.tool_calls is not none)) %}
        {%- if (message["role"] == "user") != (ns.index % 2 == 0) %}
            {{- raise_exception("After the optional system message, conversation roles must alternate user/assistant/user/assistant/...") }}
        {%- endif %}
        {%- set ns.index = ns.index + 1 %}
    {%- endif %}
{%- endfor %}

{{- bos_token }}
{%- for message in loop_messages %}
    {%- if message["role"] == "user" %}
        {%- if tools is not none and (message == user_messages[-1]) %}
            {{- "[AVAILABLE_TOOLS] [" }}
            {%- for tool in tools %}
                {%- set tool = tool.function %}
                {{- '{"type": "function", "function": {' }}
                {%- for key, val in tool.items() if key != "return" %}
                    {%- if val is string %}
                        {{- '"' + key + '": "' + val + '"' }}
                    {%- else %}
                        {{- '"' + key + '": ' + val|tojson }}
                    {%- endif %}
                    {%- if not loop.last %}
                        {{- ", " }}
                    {%- endif %}
                {%- endfor %}
                {{- "}}" }}
                {%- if not loop.last %}
                    {{- ", " }}
                {%- else %}
                    {{- "]" }}
                {%- endif %}
            {%- endfor %}
            {{- "[/AVAILABLE_TOOLS]" }}
        {%- endif %}
        {%- if loop.last and system_message is defined %}
            {{- "[INST] " + system_message + "\n\n" + message["content"] + "[/INST]" }}
        {%- else %}
            {{- "[INST] " + message["content"] + "[/INST]" }}
        {%- endif %}
    {%- elif message.tool_calls is defined and message.tool_calls is not none %}
        {{- "[TOOL_CALLS] [" }}
        {%- for tool_call in message.tool_calls %}
            {%- set out = tool_call.function|tojson %}
            {{- out[:-1] }}
            {%- if not tool_call.id is defined or tool_call.id|length != 9 %}
                {{- raise_exception("Tool call IDs should be alphanumeric strings with length 9!") }}
            {%- endif %}
            {{- ', "id": "' + tool_call.id + '"}' }}
            {%- if not loop.last %}
                {{- ", " }}
            {%- else %}
                {{- "]" + eos_token }}
            {%- endif %}
        {%- endfor %}
    {%- elif message["role"] == "assistant" %}
        {{- " " + message["content"]|trim + eos_token}}
    {%- elif message["role"] == "tool_results" or message["role"] == "tool" %}
        {%- if message.content is defined and message.content.content is defined %}
            {%- set content = message.content.content %}
        {%- else %}
            {%- set content = message.content %}
        {%- endif %}
        {{- '[TOOL_RESULTS] {"content": ' + content|string + ", " }}
        {%- if not message.tool_call_id is defined or message.tool_call_id|length != 9 %}
            {{- raise_exception("Tool call IDs should be alphanumeric strings with length 9!") }}
        {%- endif %}
        {{- '"call_id": "' + message.tool_call_id + '"}[/TOOL_RESULTS]' }}
    {%- else %}
        {{- raise_exception("Only user and assistant roles are supported, with the exception of an initial optional system message!") }}
    {%- endif %}
{%- endfor %}
)TPL";

// A system message with empty content is left out, and so is a message with a role other than the
// three named. Without a generation prompt the text ends with the EOS token.
constexpr const char *phiTemplate =
    "{% for message in messages %}{% if message['role'] == 'system' and message['content'] %}{{'<|system|>\n' + "
    "message['content'] + '<|end|>\n'}}{% elif message['role'] == 'user' %}{{'<|user|>\n' + message['content'] + "
    "'<|end|>\n'}}{% elif message['role'] == 'assistant' %}{{'<|assistant|>\n' + message['content'] + "
    "'<|end|>\n'}}{% endif %}{% endfor %}{% if add_generation_prompt %}{{ '<|assistant|>\n' }}{% else %}{{ "
    "eos_token }}{% endif %}";

// Refuses a leading system message and any order in which the user does not hold the even
// positions (0, 2, ...). The role "assistant" is written as "model".
constexpr const char *gemmaTemplate =
    "{{ bos_token }}{% if messages[0]['role'] == 'system' %}{{ raise_exception('System role not supported') }}{% "
    "endif %}{% for message in messages %}{% if (message['role'] == 'user') != (loop.index0 % 2 == 0) %}{{ "
    "raise_exception('Conversation roles must alternate user/assistant/user/assistant/...') }}{% endif %}{% if "
    "(message['role'] == 'assistant') %}{% set role = 'model' %}{% else %}{% set role = message['role'] %}{% endif "
    "%}{{ '<start_of_turn>' + role + '\n' + message['content'] | trim + '<end_of_turn>\n' }}{% endfor %}{% if "
    "add_generation_prompt %}{{'<start_of_turn>model\n'}}{% endif %}";

// Returns the row for a model type, or nullptr for an unknown one. The table is static, so the
// pointer stays valid after the call.
const Family *familyFor(const std::string &modelType)
{
    using SpaceStyle = Family::SpaceStyle;
    // The order inside the special lists decides the ids. Mistral's ten leading tokens get 0 to 9,
    // so "<s>" is 1; llama's eleven trailing ones end the vocabulary, so with 1000 entries they
    // get 989 to 999 and "<|eot_id|>" is 998. The designated initialisers have to follow the order
    // in which Family declares its fields.
    static const Family families[] = {
        {.modelType = "llama",
         .byteLevel = true,
         .splitPattern = llamaPattern,
         .trailingSpecials = {{"<|begin_of_text|>"}, {"<|end_of_text|>"}, {"<|reserved_special_token_0|>"},
                              {"<|reserved_special_token_1|>"}, {"<|finetune_right_pad_id|>"},
                              {"<|reserved_special_token_2|>"}, {"<|start_header_id|>"}, {"<|end_header_id|>"},
                              {"<|eom_id|>"}, {"<|eot_id|>"}, {"<|python_tag|>"}},
         .bos = "<|begin_of_text|>", .eos = "<|eot_id|>",
         .addsBos = true,
         .chatTemplate = llamaTemplate},
        {.modelType = "qwen2",
         .byteLevel = true,
         .splitPattern = qwenPattern,
         .trailingSpecials = {{"<|endoftext|>"}, {"<|im_start|>"}, {"<|im_end|>"}, {"<|object_ref_start|>"},
                              {"<|object_ref_end|>"}, {"<|box_start|>"}, {"<|box_end|>"}, {"<|vision_start|>"},
                              {"<|vision_end|>"}, {"<tool_call>", false}, {"</tool_call>", false},
                              {"<|fim_prefix|>", false}, {"<|fim_middle|>", false}, {"<|fim_suffix|>", false}},
         .eos = "<|im_end|>", .pad = "<|endoftext|>",
         .chatTemplate = qwenTemplate,
         .mergesAsPairs = true},
        {.modelType = "mistral",
         .byteLevel = false,
         .leadingSpecials = {{"<unk>"}, {"<s>"}, {"</s>"}, {"[INST]"}, {"[/INST]"}, {"[TOOL_CALLS]"},
                             {"[AVAILABLE_TOOLS]"}, {"[/AVAILABLE_TOOLS]"}, {"[TOOL_RESULTS]"}, {"[/TOOL_RESULTS]"}},
         .bos = "<s>", .eos = "</s>", .unk = "<unk>",
         .addsBos = true,
         .spaceStyle = SpaceStyle::Metaspace,
         .chatTemplate = mistralTemplate},
        {.modelType = "phi3",
         .byteLevel = false,
         .leadingSpecials = {{"<unk>"}, {"<s>"}, {"</s>"}},
         .trailingSpecials = {{"<|endoftext|>"}, {"<|assistant|>", true, true}, {"<|placeholder1|>", true, true},
                              {"<|placeholder2|>", true, true}, {"<|system|>", true, true}, {"<|end|>", true, true},
                              {"<|user|>", true, true}},
         .bos = "<s>", .eos = "<|endoftext|>", .unk = "<unk>", .pad = "<|endoftext|>",
         .addsBos = true,
         .spaceStyle = SpaceStyle::PrependNormalizer,
         .chatTemplate = phiTemplate},
        {.modelType = "gemma2",
         .byteLevel = false,
         .leadingSpecials = {{"<pad>"}, {"<eos>"}, {"<bos>"}, {"<unk>"}, {"<mask>", false}, {"<start_of_turn>"},
                             {"<end_of_turn>"}},
         .bos = "<bos>", .eos = "<eos>", .unk = "<unk>", .pad = "<pad>",
         .addsBos = true,
         .spaceStyle = SpaceStyle::ReplaceOnly,
         .chatTemplate = gemmaTemplate},
    };
    for (const Family &family : families)
        if (modelType == family.modelType)
            return &family;
    return nullptr;
}

// Learns BPE merges from the words of the training text (each word a list of symbols, counted),
// most frequent pair first, ties by the pair's text so the result never depends on hash order.
class MergeLearner {
public:
    std::vector<std::string> tokens;                 // all tokens so far, in id order (without specials)
    // The reverse of `tokens`: ids[tokens[i]] is i. Both change only in add, which keeps them in
    // step.
    std::unordered_map<std::string, int> ids;
    // In rank order: the position in this list is the priority the merge has in the written file.
    std::vector<std::pair<std::string, std::string>> merges;

    // Returns the token's index and appends it only when it is new, so adding a token twice is
    // harmless and the indexes have no gaps.
    int add(const std::string &token)
    {
        const auto [it, inserted] = ids.emplace(token, static_cast<int>(tokens.size()));
        if (inserted)
            tokens.push_back(token);
        return it->second;
    }

    // Counts all neighbouring pairs, joins the most frequent one in every word and starts again,
    // until there are `wanted` merges in total, including those made before the call. Every symbol
    // in the words should already be a token: one first added here would enlarge the vocabulary
    // without a merge, and the size worked out by the caller would no longer hold.
    void learn(const std::map<std::vector<std::string>, int> &wordCounts, size_t wanted)
    {
        std::vector<std::pair<std::vector<int>, int>> words;
        for (const auto &[symbols, count] : wordCounts) {
            std::vector<int> w;
            for (const std::string &s : symbols)
                w.push_back(add(s));
            words.emplace_back(std::move(w), count);
        }
        while (merges.size() < wanted) {
            // Counted afresh in each round, because a join changes the pairs around it. The
            // ordered map and the text comparison below make every run pick the same pair.
            std::map<std::pair<int, int>, int> counts;
            for (const auto &[w, count] : words)
                for (size_t i = 0; i + 1 < w.size(); ++i)
                    counts[{w[i], w[i + 1]}] += count;
            const std::pair<int, int> *best = nullptr;
            // Starting at 1 means that a pair has to occur at least twice to be learnt; `best` in
            // the tie test keeps pairs with a count of 1 out.
            int bestCount = 1;
            std::string bestText;
            for (const auto &[pair, count] : counts) {
                // The separator keeps different splits of one text apart: "a" + "bc" and "ab" +
                // "c" give different strings.
                const std::string text = tokens[pair.first] + "\x01" + tokens[pair.second];
                if (count > bestCount || (count == bestCount && best && text < bestText)) {
                    best = &pair;
                    bestCount = count;
                    bestText = text;
                }
            }
            // No pair occurs twice any more, so learning stops short of `wanted` and fill has to
            // make up the rest.
            if (!best)
                return;
            const auto [a, b] = *best;
            const std::string joined = tokens[a] + tokens[b];
            // One text can be reached by two splits, such as "ab" + "c" after "a" + "bc". The pair
            // still has to be joined in the words: left as it is, it would win every following
            // round and the loop would not end.
            if (ids.count(joined)) {
                // Already a token (a base character): record nothing, but join the pair in the words.
            } else {
                merges.emplace_back(tokens[a], tokens[b]);
            }
            const int merged = add(joined);
            // Replaces from left to right without overlap: for the pair (x, x), the word x x x
            // becomes xx x.
            for (auto &[w, count] : words) {
                std::vector<int> out;
                for (size_t i = 0; i < w.size(); ++i) {
                    if (i + 1 < w.size() && w[i] == a && w[i + 1] == b) {
                        out.push_back(merged);
                        ++i;
                    } else {
                        out.push_back(w[i]);
                    }
                }
                w = std::move(out);
            }
        }
    }

    // Fills up to `wanted` merges with joins of tokens already learnt, for large vocabularies.
    void fill(size_t wanted, size_t first)
    {
        // The right-hand part comes only from the tokens present at the start, while the left-hand
        // index also runs into the tokens added here. From x and y this makes xx, xy, yx, yy, then
        // xxx, xxy and so on, so the supply does not end after one pass.
        const size_t learnt = tokens.size();
        for (size_t i = first; i < tokens.size() && merges.size() < wanted; ++i) {
            for (size_t j = first; j < learnt && merges.size() < wanted; ++j) {
                const std::string joined = tokens[i] + tokens[j];
                // A join that already exists adds neither a merge nor a token, which keeps the
                // count of one token per merge exact.
                if (ids.count(joined))
                    continue;
                merges.emplace_back(tokens[i], tokens[j]);
                add(joined);
            }
        }
    }
};

// Splits UTF-8 text into one string per character, so "é" is one element of two bytes. A length of
// 0 is raised to 1 so that the loop moves on even at a malformed byte.
std::vector<std::string> characters(const std::string &s)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
        const size_t n = std::max<size_t>(1, utf8::sequenceLength(s, i));
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

// An entry of the "added_tokens" list in tokenizer.json. The same objects are used again for
// tokenizer_config.json, where the id is taken out and becomes the key.
QJsonObject addedTokenJson(int id, const Special &s)
{
    return QJsonObject{{"id", id},
                       {"content", QString::fromStdString(s.content)},
                       {"single_word", false},
                       {"lstrip", false},
                       {"rstrip", s.rstrip},
                       {"normalized", false},
                       {"special", s.special}};
}

// A JSON string literal as the published files write it: quotes, backslashes and control
// characters escaped, everything else raw (Qt's writer would drop a U+FEFF at the start). The
// vocabulary is written by hand also because inserting 100,000 keys one by one into a
// QJsonObject takes quadratic time.
std::string jsonQuoted(const std::string &s)
{
    std::string out = "\"";
    for (const char c : s) {
        // The unsigned value matters: as a signed char, a byte of a multi-byte character would be
        // negative and count as a control character. This way UTF-8 passes through untouched.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// One JSON value on a single line. A QJsonDocument takes only an object or an array at the top, so
// any other value is wrapped in an array and the brackets are cut off again: ["1.0"] becomes "1.0"
// with its quotes.
std::string compact(const QJsonValue &v)
{
    if (v.isObject())
        return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact).toStdString();
    if (v.isArray())
        return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact).toStdString();
    if (v.isNull())
        return "null";
    return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).mid(1).chopped(1).toStdString();
}

bool writeText(const std::filesystem::path &path, const std::string &text, std::string &error)
{
    // QSaveFile writes to a temporary file and replaces the target in commit, so a failed write
    // leaves an existing file as it was. The conditions below run in order, and commit is reached
    // only after a successful write.
    QSaveFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0 ||
        !file.commit()) {
        error = "cannot write " + path.string() + ": " + file.errorString().toStdString();
        return false;
    }
    return true;
}

bool writeJson(const std::filesystem::path &path, const QJsonObject &object, std::string &error)
{
    QSaveFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly)) {
        error = "cannot write " + path.string() + ": " + file.errorString().toStdString();
        return false;
    }
    // The result is not tested here because commit fails after a write error.
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        error = "cannot write " + path.string() + ": " + file.errorString().toStdString();
        return false;
    }
    return true;
}

} // namespace

// Checks the request, learns the tokens, numbers them, and then writes tokenizer.json followed by
// tokenizer_config.json. On failure it returns false with the reason in `error`. `extraTokens` are
// made tokens whatever the training text holds, and they count towards `vocabSize`.
bool writeFamilyTokenizerFiles(const std::string &modelType, const std::filesystem::path &dir, int vocabSize,
                               std::string &error, const std::vector<std::string> &extraTokens)
{
    const Family *row = familyFor(modelType);
    if (!row) {
        error = "model type " + modelType + " is not supported";
        return false;
    }
    const Family &family = *row;
    // A coarse range only: whether the base tokens, extra tokens and special tokens really fit is
    // tested below, once they are known.
    if (vocabSize < 512 || vocabSize > 1'000'000) {
        error = "a vocabulary of " + std::to_string(vocabSize) + " entries is out of range (512 to 1000000)";
        return false;
    }
    std::error_code ec;
    // A directory that already exists is no error, though the call then returns false; that is why
    // `ec` is tested and not the result.
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = "cannot create " + dir.string() + ": " + ec.message();
        return false;
    }

    // The learner knows nothing of the special tokens, so their number is taken off the size
    // wherever the learnt tokens are counted.
    const size_t specials = family.leadingSpecials.size() + family.trailingSpecials.size();
    MergeLearner learner;
    std::map<std::vector<std::string>, int> words;
    const std::string text = trainingText;
    size_t firstLearnt = 0;
    if (family.byteLevel) {
        const ByteLevelAlphabet &alphabet = ByteLevelAlphabet::instance();
        // Added in byte order, so the learner's index of each of the 256 characters equals the
        // byte it stands for.
        for (int b = 0; b < 256; ++b)
            learner.add(alphabet.toChar[b]);
        auto regex = UnicodeRegex::compile(family.splitPattern, error);
        if (!regex)
            return false;
        // Each match is a range of bytes, and every byte becomes one symbol. In " dog" the space
        // is byte 0x20, the 33rd byte without a printable form, so its symbol is U+0120, followed
        // by d, o and g.
        for (const auto &[b, e] : regex->findAll(text)) {
            std::vector<std::string> symbols;
            for (size_t i = b; i < e; ++i)
                symbols.push_back(alphabet.toChar[static_cast<unsigned char>(text[i])]);
            ++words[symbols];
        }
        // fill starts after the single bytes, so it joins only tokens that were made by merges.
        firstLearnt = 256;
    } else {
        // With byte_fallback on, a character that has no token of its own is spelt with these,
        // such as "<0x0A>" for a line break.
        for (int b = 0; b < 256; ++b) {
            char name[8];
            std::snprintf(name, sizeof name, "<0x%02X>", b);
            learner.add(name);
        }
        // fill leaves out the 256 byte tokens, since joining their names would give text like
        // "<0x41><0x42>".
        firstLearnt = learner.tokens.size();
        // The marker for a space does not occur in the training text, so it has to be added by
        // hand before the words use it.
        learner.add("\u2581");
        // Every character of the text is a piece of its own, as in a SentencePiece vocabulary.
        std::set<std::string> chars;
        // Spaces reach the words as U+2581, and a line break is left to its byte token. The set
        // sorts the characters and drops repeats, which gives them the same ids in every run.
        for (const std::string &c : characters(text))
            if (c != " " && c != "\n")
                chars.insert(c);
        for (const std::string &c : chars)
            learner.add(c);
        std::string word;
        const auto flush = [&] {
            if (!word.empty()) {
                std::vector<std::string> symbols = characters(word);
                ++words[symbols];
            }
            word.clear();
        };
        // A space ends a word and opens the next one with U+2581; a line break only ends it. "a
        // b", a line break and "c" give the words "a", "▁b" and "c". Four spaces before "return"
        // count as three words "▁" and one "▁return".
        for (const std::string &c : characters(text)) {
            if (c == " " || c == "\n") {
                flush();
                if (c == " ")
                    word = "\u2581";
            } else {
                word += c;
            }
        }
        // Counts a last word that no space or line break follows.
        flush();
    }
    // Tokens asked for beyond the text's, with the merges that make them from their characters.
    for (const std::string &extra : extraTokens) {
        // The token as the vocabulary writes it: in the byte alphabet for byte-level families,
        // otherwise unchanged.
        std::string spelled;
        if (family.byteLevel)
            for (const char c : extra)
                spelled += ByteLevelAlphabet::instance().toChar[static_cast<unsigned char>(c)];
        else
            spelled = extra;
        std::string sofar;
        // Builds the token from the left, one character at a time: "abc" yields the merges a + b
        // and ab + c, with "ab" as a token on the way. A prefix that already exists needs no new
        // merge. These merges precede the learnt ones and so get the best ranks.
        for (const std::string &c : characters(spelled)) {
            learner.add(c);
            if (!sofar.empty() && !learner.ids.count(sofar + c)) {
                learner.merges.emplace_back(sofar, c);
                learner.add(sofar + c);
            }
            sofar += c;
        }
    }
    // Also protects the subtraction below, which is unsigned and would wrap round to a huge number
    // of merges.
    if (learner.tokens.size() + specials > static_cast<size_t>(vocabSize)) {
        error = "a vocabulary of " + std::to_string(vocabSize) + " entries is too small for this family";
        return false;
    }
    // Each further merge adds one token, so the free places are the merges still to make, on top
    // of those the extra tokens brought. For llama with 1000 entries and no extra tokens this is
    // 1000 - 11 - 256 + 0 = 733.
    const size_t wantedMerges =
        static_cast<size_t>(vocabSize) - specials - learner.tokens.size() + learner.merges.size();
    // The order matters: merges learnt from the text come first and get the better ranks, and fill
    // only makes up what is still missing.
    learner.learn(words, wantedMerges);
    learner.fill(wantedMerges, firstLearnt);
    // The trailing special tokens have to end exactly at the last id, so any other total is
    // refused before a file is written.
    if (learner.tokens.size() + specials != static_cast<size_t>(vocabSize)) {
        error = "cannot make a vocabulary of " + std::to_string(vocabSize) + " entries";
        return false;
    }

    // Ids: leading specials, the learnt tokens, trailing specials.
    std::string vocab = "{";
    std::unordered_map<std::string, int> idOf;
    QJsonArray added;
    int id = 0;
    // Appends one entry and moves to the next id. The first entry, with id 0, gets no comma in
    // front.
    const auto addVocab = [&](const std::string &token) {
        vocab += (id ? ",\n      " : "\n      ") + jsonQuoted(token) + ": " + std::to_string(id);
        idOf[token] = id;
        ++id;
    };
    for (const Special &s : family.leadingSpecials) {
        // Has to come before addVocab, which already raises `id` for the next token.
        added.append(addedTokenJson(id, s));
        addVocab(s.content);
    }
    // A learnt token's id is its index plus the number of leading special tokens: gemma2 has
    // seven, so "<0x00>" gets id 7, while in the byte-level families byte 0 has id 0.
    for (const std::string &t : learner.tokens)
        addVocab(t);
    for (const Special &s : family.trailingSpecials) {
        added.append(addedTokenJson(id, s));
        addVocab(s.content);
    }
    vocab += "\n    }";
    std::string merges = "[";
    for (size_t i = 0; i < learner.merges.size(); ++i) {
        const auto &[a, b] = learner.merges[i];
        merges += i ? ",\n      " : "\n      ";
        // A space can divide the two parts because tokens learnt from the text hold none: it is
        // U+0120 in the byte alphabet and U+2581 in the other vocabularies.
        merges += family.mergesAsPairs ? "[" + jsonQuoted(a) + ", " + jsonQuoted(b) + "]" : jsonQuoted(a + " " + b);
    }
    merges += "\n    ]";

    // Put together as text because of the size of the vocabulary. Byte-level families need neither
    // byte fallback nor fused unknown tokens, as every byte has a character in their vocabulary.
    // "ignore_merges" is set for llama alone, so a word that is itself a token is taken whole
    // without going through the merges.
    const std::string model = std::string("{\n    \"type\": \"BPE\",\n    \"dropout\": null,\n    \"unk_token\": ") +
                              (family.unk.empty() ? "null" : jsonQuoted(family.unk)) +
                              ",\n    \"continuing_subword_prefix\": null,\n    \"end_of_word_suffix\": null,\n    \"fuse_unk\": " +
                              (family.byteLevel ? "false" : "true") + ",\n    \"byte_fallback\": " +
                              (family.byteLevel ? "false" : "true") + ",\n    \"ignore_merges\": " +
                              (modelType == "llama" ? "true" : "false") + ",\n    \"vocab\": " + vocab +
                              ",\n    \"merges\": " + merges + "\n  }";
    QJsonObject root{{"version", "1.0"}, {"truncation", QJsonValue()}, {"padding", QJsonValue()},
                     {"added_tokens", added}};

    // Used in the decoder: turns the marker back into a space.
    const QJsonObject metaspaceReplace{{"type", "Replace"},
                                       {"pattern", QJsonObject{{"String", "\u2581"}}},
                                       {"content", " "}};
    if (family.byteLevel) {
        // Only qwen2 normalises its text: NFC turns "e" followed by a combining accent into the
        // single character "é" before it is split.
        root.insert("normalizer", modelType == "qwen2" ? QJsonValue(QJsonObject{{"type", "NFC"}}) : QJsonValue());
        // First the family's pattern cuts the text, then ByteLevel maps the bytes to their
        // characters. ByteLevel's own splitting is switched off, as it would cut the pieces again.
        // The pattern is the one the words were learnt with, so the learnt merges fit the pieces.
        root.insert("pre_tokenizer",
                    QJsonObject{{"type", "Sequence"},
                                {"pretokenizers",
                                 QJsonArray{QJsonObject{{"type", "Split"},
                                                        {"pattern", QJsonObject{{"Regex", QString::fromStdString(family.splitPattern)}}},
                                                        {"behavior", "Isolated"},
                                                        {"invert", false}},
                                            QJsonObject{{"type", "ByteLevel"},
                                                        {"add_prefix_space", false},
                                                        {"trim_offsets", true},
                                                        {"use_regex", false}}}}});
        root.insert("decoder", QJsonObject{{"type", "ByteLevel"},
                                           {"add_prefix_space", true},
                                           {"trim_offsets", true},
                                           {"use_regex", true}});
    } else {
        const QJsonObject spaceToMeta{{"type", "Replace"}, {"pattern", QJsonObject{{"String", " "}}}, {"content", "\u2581"}};
        // The three styles differ in the start of the text. For "Hello world", Metaspace and
        // PrependNormalizer both give "▁Hello▁world", the first in the pre-tokenizer and the
        // second in the normalizer, while ReplaceOnly gives "Hello▁world".
        switch (family.spaceStyle) {
        case Family::SpaceStyle::Metaspace:
            root.insert("normalizer", QJsonValue());
            root.insert("pre_tokenizer", QJsonObject{{"type", "Metaspace"},
                                                     {"replacement", "\u2581"},
                                                     {"prepend_scheme", "first"},
                                                     {"split", false}});
            break;
        case Family::SpaceStyle::PrependNormalizer:
            // The marker is put in front first and the spaces are replaced afterwards, so a text
            // that begins with a space starts with two markers.
            root.insert("normalizer",
                        QJsonObject{{"type", "Sequence"},
                                    {"normalizers", QJsonArray{QJsonObject{{"type", "Prepend"}, {"prepend", "\u2581"}},
                                                               spaceToMeta}}});
            root.insert("pre_tokenizer", QJsonValue());
            break;
        case Family::SpaceStyle::ReplaceOnly:
            root.insert("normalizer", spaceToMeta);
            root.insert("pre_tokenizer", QJsonValue());
            break;
        }
        // The order counts: the markers become spaces, byte tokens become characters, and Fuse
        // joins everything into one string. Only then can Strip remove a single space from the
        // start of the whole text and not from each token.
        QJsonArray decoders{metaspaceReplace, QJsonObject{{"type", "ByteFallback"}}, QJsonObject{{"type", "Fuse"}}};
        // Removes the space that the marker added in front leaves behind: "▁Hello" and "▁world"
        // decode to " Hello world" and then to "Hello world". ReplaceOnly adds none, so there a
        // leading space belongs to the text.
        if (family.spaceStyle != Family::SpaceStyle::ReplaceOnly)
            decoders.append(QJsonObject{{"type", "Strip"}, {"content", " "}, {"start", 1}, {"stop", 0}});
        root.insert("decoder", QJsonObject{{"type", "Sequence"}, {"decoders", decoders}});
    }
    // Without a BOS token the post-processor adds nothing to the ids.
    if (!family.addsBos) {
        root.insert("post_processor", QJsonObject{{"type", "ByteLevel"},
                                                  {"add_prefix_space", false},
                                                  {"trim_offsets", false},
                                                  {"use_regex", false}});
    } else {
        // at() throws for a name that is not in the vocabulary, so a family with addsBos has to
        // list its `bos` among its special tokens.
        const int bosId = idOf.at(family.bos);
        const QString bos = QString::fromStdString(family.bos);
        // One text becomes BOS and A, a pair becomes BOS, A, BOS, B, with type id 0 for the first
        // half and 1 for the second. "special_tokens" ties the name to its id, which for mistral's
        // "<s>" is 1.
        QJsonObject processor{
            {"type", "TemplateProcessing"},
            {"single", QJsonArray{QJsonObject{{"SpecialToken", QJsonObject{{"id", bos}, {"type_id", 0}}}},
                                  QJsonObject{{"Sequence", QJsonObject{{"id", "A"}, {"type_id", 0}}}}}},
            {"pair", QJsonArray{QJsonObject{{"SpecialToken", QJsonObject{{"id", bos}, {"type_id", 0}}}},
                                QJsonObject{{"Sequence", QJsonObject{{"id", "A"}, {"type_id", 0}}}},
                                QJsonObject{{"SpecialToken", QJsonObject{{"id", bos}, {"type_id", 1}}}},
                                QJsonObject{{"Sequence", QJsonObject{{"id", "B"}, {"type_id", 1}}}}}},
            {"special_tokens",
             QJsonObject{{bos, QJsonObject{{"id", bos}, {"ids", QJsonArray{bosId}}, {"tokens", QJsonArray{bos}}}}}}};
        // For llama the template is the second step of a sequence, after a ByteLevel step that
        // adds no tokens.
        if (modelType == "llama")
            root.insert("post_processor",
                        QJsonObject{{"type", "Sequence"},
                                    {"processors", QJsonArray{QJsonObject{{"type", "ByteLevel"},
                                                                          {"add_prefix_space", true},
                                                                          {"trim_offsets", false},
                                                                          {"use_regex", true}},
                                                              processor}}});
        else
            root.insert("post_processor", processor);
    }
    std::string json = "{\n";
    // The keys are listed because QJsonObject keeps its own in sorted order. The model, which
    // exists only as text, is added at the end, so each line here can end with a comma.
    for (const char *key : {"version", "truncation", "padding", "added_tokens", "normalizer", "pre_tokenizer",
                            "post_processor", "decoder"})
        json += std::string("  \"") + key + "\": " + compact(root.value(key)) + ",\n";
    json += "  \"model\": " + model + "\n}\n";
    if (!writeText(dir / "tokenizer.json", json, error))
        return false;

    QJsonObject addedDecoder;
    for (const QJsonValue &v : added) {
        QJsonObject o = v.toObject();
        // take works on a copy, so `added` keeps its ids. Mistral's "<s>" becomes the entry "1"
        // with the remaining fields as its value.
        const QString key = QString::number(o.take("id").toInt());
        addedDecoder.insert(key, o);
    }
    const auto tokenOrNull = [](const std::string &s) {
        return s.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(s));
    };
    // The template is stored as plain text, the form ChatTemplate::fromTokenizerConfig looks for
    // first, and the token names are plain strings or null. Where "add_bos_token" is true and the
    // template also writes the BOS token, a rendered prompt has to be encoded without adding
    // special tokens.
    QJsonObject config{{"add_bos_token", family.addsBos},
                       {"add_eos_token", false},
                       {"added_tokens_decoder", addedDecoder},
                       {"bos_token", tokenOrNull(family.bos)},
                       {"eos_token", tokenOrNull(family.eos)},
                       {"pad_token", tokenOrNull(family.pad)},
                       {"unk_token", tokenOrNull(family.unk)},
                       {"chat_template", QString::fromUtf8(family.chatTemplate)},
                       {"clean_up_tokenization_spaces", false},
                       {"model_max_length", 131072},
                       {"tokenizer_class", family.byteLevel ? "PreTrainedTokenizerFast" : "LlamaTokenizer"}};
    return writeJson(dir / "tokenizer_config.json", config, error);
}

} // namespace lm
