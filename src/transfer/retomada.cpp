/*
 * Keeps a small text record beside a partial download: a signature line, then one key=value line
 * per field. gravaRetomada and leRetomada share that format, and both derive the record's path
 * from the destination, which ties record and data together. podeRetomar accepts a pair only when
 * the record reads back, its address matches and the partial file holds something.
 */
#include "transfer/retomada.h"

#include <QList>
#include <cstdio>
#include <memory>

#include "platform/durable.h"
#include "platform/unicode_path.h"

namespace fs = std::filesystem;

namespace {

// The first line names the format, so that a stray file of that name is not
// taken for a record.
constexpr const char* kAssinatura = "retomada 1";
// Far beyond any real record: a larger file is not one.
constexpr long kMaxRegistro = 64 * 1024;

}  // namespace

fs::path arquivoDeRetomada(const fs::path& destino) {
    fs::path p = destino;
    p += ".retomada";
    return p;
}

std::optional<TRetomada> leRetomada(const fs::path& destino) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(
        plat::openFile(arquivoDeRetomada(destino), "rb"), &std::fclose);
    if (!f) return std::nullopt;
    // One byte beyond the limit is asked for, so an oversized file shows itself as lidos >
    // kMaxRegistro.
    QByteArray dados(kMaxRegistro + 1, Qt::Uninitialized);
    const size_t lidos = std::fread(dados.data(), 1, static_cast<size_t>(dados.size()), f.get());
    if (lidos == 0 || lidos > static_cast<size_t>(kMaxRegistro)) return std::nullopt;
    dados.truncate(static_cast<qsizetype>(lidos));
    const QList<QByteArray> linhas = dados.split('\n');
    if (linhas.size() < 5 || linhas[0] != kAssinatura) return std::nullopt;
    TRetomada r;
    bool temUrl = false, temTotal = false;
    for (qsizetype i = 1; i < linhas.size(); ++i) {
        const qsizetype igual = linhas[i].indexOf('=');
        if (igual <= 0) continue;
        const QByteArray chave = linhas[i].left(igual);
        const QByteArray valor = linhas[i].mid(igual + 1);
        if (chave == "url") {
            r.url = QString::fromUtf8(valor);
            temUrl = !r.url.isEmpty();
        } else if (chave == "etag") {
            r.etag = valor;
        } else if (chave == "last-modified") {
            r.ultimaModificacao = valor;
        } else if (chave == "total") {
            bool ok = false;
            r.total = valor.toLongLong(&ok);
            // -1 is a valid total; an unreadable one rejects the record.
            temTotal = ok && r.total >= -1;
        } else if (chave == "seguro") {
            bool ok = false;
            r.seguro = valor.toLongLong(&ok);
            // A bad value does not reject the record: 0 merely claims that no byte is known to be
            // on the disk.
            if (!ok || r.seguro < 0) r.seguro = 0;
        }
    }
    if (!temUrl || !temTotal) return std::nullopt;
    return r;
}

int gravaRetomada(const fs::path& destino, const TRetomada& r) {
    // Header values never hold a line break; one that did would not be a
    // validator worth keeping.
    const auto limpo = [](QByteArray v) { return v.contains('\n') ? QByteArray() : v; };
    const QByteArray dados =
        QByteArray(kAssinatura) + "\nurl=" + r.url.toUtf8() + "\netag=" + limpo(r.etag) +
        "\nlast-modified=" + limpo(r.ultimaModificacao) + "\ntotal=" + QByteArray::number(r.total) +
        "\nseguro=" + QByteArray::number(r.seguro) + "\n";
    return plat::writeFileDurably(arquivoDeRetomada(destino), dados.constData(),
                                  static_cast<size_t>(dados.size()));
}

void descartaRetomada(const fs::path& destino) {
    std::error_code ec;
    fs::remove(arquivoDeRetomada(destino), ec);
}

bool podeRetomar(const fs::path& destino, const QString& url) {
    const auto r = leRetomada(destino);
    std::error_code ec;
    const auto tamanho = fs::file_size(destino, ec);
    // After an error file_size returns the largest value, so the size alone would pass; ec has to
    // be tested too.
    return r && r->url == url && !ec && tamanho > 0;
}
