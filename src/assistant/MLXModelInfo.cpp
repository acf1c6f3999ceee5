#include "assistant/MLXModelInfo.h"

QString MLXModelInfo::sizeText() const
{
    return QString::asprintf("%.1f GB", sizeGB);
}

QJsonObject MLXModelInfo::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("description"), description},
                       {QStringLiteral("sizeGB"), sizeGB},
                       {QStringLiteral("recommended"), recommended}};
}

std::optional<MLXModelInfo> MLXModelInfo::fromJson(const QJsonObject &object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue description = object.value(QStringLiteral("description"));
    const QJsonValue size = object.value(QStringLiteral("sizeGB"));
    const QJsonValue recommended = object.value(QStringLiteral("recommended"));
    if (!id.isString() || !name.isString() || !description.isString() || !size.isDouble() || !recommended.isBool())
        return std::nullopt;
    return MLXModelInfo{id.toString(), name.toString(), description.toString(), size.toDouble(), recommended.toBool()};
}

QList<MLXModelInfo> MLXModelInfo::catalogue()
{
    return {
        {QStringLiteral("mlx-community/Qwen2.5-3B-Instruct-4bit"), QStringLiteral("Qwen 2.5 3B"),
         QStringLiteral("Fast, capable model for general tasks"), 2.0, true},
        {QStringLiteral("mlx-community/Llama-3.2-3B-Instruct-4bit"), QStringLiteral("Llama 3.2 3B"),
         QStringLiteral("Meta's latest compact model"), 2.1, true},
        {QStringLiteral("mlx-community/Mistral-7B-Instruct-v0.3-4bit"), QStringLiteral("Mistral 7B"),
         QStringLiteral("Powerful model, requires more memory"), 4.5, false},
        {QStringLiteral("mlx-community/Phi-3.5-mini-instruct-4bit"), QStringLiteral("Phi 3.5 Mini"),
         QStringLiteral("Microsoft's efficient small model"), 2.3, false},
        {QStringLiteral("mlx-community/gemma-2-2b-it-4bit"), QStringLiteral("Gemma 2 2B"),
         QStringLiteral("Google's compact instruction-tuned model"), 1.5, true},
    };
}
