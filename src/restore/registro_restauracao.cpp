// The restore's own record, replaced whole at each step: the new file and its
// name reach the disk before the step it records goes on, so a power cut
// brings back this record or the one before, never an older one or an empty file.
#include "restore/registro_restauracao.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "common/caminhos.h"
#include "common/falhas_arquivo.h"
#include "common/modulos.h"
#include "platform/durable.h"

namespace {

const char* const kFases[] = {"parando", "trocando", "conferindo", "concluindo"};

QString host(TModulos& m) {
    return caminhoHost(m.plataforma.machine, TRegistroRestauracao::caminhoWindows());
}

}  // namespace

QString TRegistroRestauracao::caminhoWindows() {
    return pastaBase() + u"\\restauracao_em_andamento.json"_s;
}

QString TRegistroRestauracao::grava(TModulos& m) const {
    QJsonObject o;
    o[u"formato"_s] = kFormato;
    o[u"fase"_s] = QString::fromLatin1(kFases[static_cast<int>(fase)]);
    o[u"arquivo"_s] = arquivo;
    o[u"pasta"_s] = pasta;
    o[u"servicoParado"_s] = servicoParado;
    o[u"backupRodando"_s] = backupRodando;
    o[u"servicoRestaurado"_s] = servicoRestaurado;
    o[u"bancos"_s] = QJsonArray::fromStringList(bancos);
    o[u"servidor57"_s] = servidor57;
    QJsonArray lista;
    for (const Troca& t : trocas) {
        lista.append(QJsonObject{{u"alvo"_s, t.alvo}, {u"guardado"_s, t.guardado}});
    }
    o[u"trocas"_s] = lista;

    const auto falha = [](const QString& motivo) {
        return u"Não foi possível gravar o andamento da restauração em \"%1\": %2"_s.arg(
            caminhoWindows(), motivo);
    };
    const QString caminho = host(m);
    if (caminho.isEmpty()) return falha(u"o caminho não existe neste computador"_s);
    const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Indented);
    const int erro = plat::writeFileDurably(paraCaminho(caminho), json.constData(),
                                            static_cast<size_t>(json.size()));
    if (erro != 0) return falha(motivoDoSistema(erro).texto);
    return {};
}

bool TRegistroRestauracao::le(TModulos& m, TRegistroRestauracao& r, QString& AErro) {
    AErro.clear();
    const QString caminho = host(m);
    if (caminho.isEmpty() || !QFile::exists(caminho)) return false;
    const auto invalido = [&](const QString& motivo) {
        AErro = u"O registro da restauração em andamento \"%1\" não pode ser lido: %2."_s.arg(
            caminhoWindows(), motivo);
        return true;
    };
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly)) return invalido(f.errorString());
    QJsonParseError e{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &e);
    if (e.error != QJsonParseError::NoError || !doc.isObject()) {
        return invalido(u"o arquivo está danificado"_s);
    }
    const QJsonObject o = doc.object();
    if (o.value(u"formato"_s).toInt() != kFormato) {
        return invalido(u"ele foi gravado por outra versão do atualizador"_s);
    }
    const QString fase = o.value(u"fase"_s).toString();
    bool achou = false;
    for (int i = 0; i < 4 && !achou; ++i) {
        if (fase == QLatin1String(kFases[i])) {
            r.fase = static_cast<Fase>(i);
            achou = true;
        }
    }
    r.arquivo = o.value(u"arquivo"_s).toString();
    r.pasta = o.value(u"pasta"_s).toString();
    if (!achou || r.arquivo.isEmpty() || r.pasta.isEmpty()) {
        return invalido(u"o arquivo está incompleto"_s);
    }
    r.servicoParado = o.value(u"servicoParado"_s).toString();
    r.backupRodando = o.value(u"backupRodando"_s).toBool();
    r.servicoRestaurado = o.value(u"servicoRestaurado"_s).toString();
    r.bancos.clear();
    for (const auto& b : o.value(u"bancos"_s).toArray()) r.bancos << b.toString();
    r.servidor57 = o.value(u"servidor57"_s).toString();
    r.trocas.clear();
    for (const auto& v : o.value(u"trocas"_s).toArray()) {
        const QJsonObject t = v.toObject();
        const QString alvo = t.value(u"alvo"_s).toString();
        if (alvo.isEmpty()) return invalido(u"uma das substituições não tem destino"_s);
        r.trocas.push_back({alvo, t.value(u"guardado"_s).toString()});
    }
    return true;
}

QString TRegistroRestauracao::apaga(TModulos& m) {
    const QString caminho = host(m);
    if (caminho.isEmpty() || !QFile::exists(caminho) || QFile::remove(caminho)) return {};
    return u"Não foi possível excluir o registro da restauração \"%1\"."_s.arg(caminhoWindows());
}
