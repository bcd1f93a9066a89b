#include "run/descricao_backup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "common/caminhos.h"
#include "run/arquivos_innodb.h"

namespace {

QJsonArray lista(const QStringList& textos) {
    return QJsonArray::fromStringList(textos);
}

bool leLista(const QJsonValue& valor, QStringList& saida) {
    if (!valor.isArray()) return false;
    for (const QJsonValue& item : valor.toArray()) {
        if (!item.isString() || item.toString().isEmpty()) return false;
        saida << item.toString();
    }
    return true;
}

}  // namespace

QByteArray TDescricaoBackup::paraJson() const {
    QJsonArray listaArquivos;
    for (const Arquivo& a : arquivos) {
        listaArquivos.append(QJsonObject{{u"nome"_s, a.nome}, {u"tamanho"_s, a.tamanho}});
    }
    QJsonObject raiz{{u"formato"_s, formato},       {u"nome"_s, nome},
                     {u"computador"_s, computador}, {u"pastaBase"_s, pastaBase},
                     {u"pastaDados"_s, pastaDados}, {u"servico"_s, servico},
                     {u"versao"_s, versao},         {u"feitoEm"_s, feitoEm.toString(Qt::ISODate)},
                     {u"bancos"_s, lista(bancos)},  {u"arquivos"_s, listaArquivos}};
    if (innodb) {
        raiz[u"innodb"_s] =
            QJsonObject{{u"arquivos"_s, lista(arquivosInnoDB)}, {u"bancos"_s, lista(bancosInnoDB)}};
    }
    return QJsonDocument(raiz).toJson(QJsonDocument::Indented);
}

QString TDescricaoBackup::deJson(const QByteArray& json, TDescricaoBackup& d) {
    QJsonParseError erro{};
    const QJsonDocument documento = QJsonDocument::fromJson(json, &erro);
    if (erro.error != QJsonParseError::NoError || !documento.isObject()) {
        return u"a descrição do backup não pode ser lida"_s;
    }
    const QJsonObject raiz = documento.object();
    d = TDescricaoBackup{};
    d.formato = raiz.value(u"formato"_s).toInt(0);
    if (d.formato > kFormato) {
        return u"o backup foi feito por uma versão mais nova do atualizador"_s;
    }
    d.nome = raiz.value(u"nome"_s).toString();
    d.computador = raiz.value(u"computador"_s).toString();
    d.pastaBase = raiz.value(u"pastaBase"_s).toString();
    d.pastaDados = raiz.value(u"pastaDados"_s).toString();
    d.servico = raiz.value(u"servico"_s).toString();
    d.versao = raiz.value(u"versao"_s).toInt();
    d.feitoEm = QDateTime::fromString(raiz.value(u"feitoEm"_s).toString(), Qt::ISODate);
    bool valida = d.formato == kFormato && !d.pastaDados.isEmpty() && !d.servico.isEmpty() &&
                  leLista(raiz.value(u"bancos"_s), d.bancos) && !d.bancos.isEmpty();
    const QJsonValue innodb = raiz.value(u"innodb"_s);
    d.innodb = innodb.isObject();
    if (d.innodb) {
        valida = valida && leLista(innodb[u"arquivos"_s], d.arquivosInnoDB) &&
                 leLista(innodb[u"bancos"_s], d.bancosInnoDB);
    }
    const QJsonValue arquivos = raiz.value(u"arquivos"_s);
    valida = valida && arquivos.isArray();
    for (const QJsonValue& item : arquivos.toArray()) {
        const QString nome = item[u"nome"_s].toString();
        const QJsonValue tamanho = item[u"tamanho"_s];
        if (nome.isEmpty() || !tamanho.isDouble() || tamanho.toDouble() < 0) valida = false;
        d.arquivos.append({nome, static_cast<qint64>(tamanho.toDouble())});
    }
    if (!valida) return u"a descrição do backup está incompleta"_s;
    // The names become paths of the installation: each must stay a file of
    // its folder, and the InnoDB files must be InnoDB's.
    QStringList nomes = d.bancos + d.arquivosInnoDB + d.bancosInnoDB;
    for (const Arquivo& a : d.arquivos) nomes << a.nome;
    for (const QString& nome : nomes) {
        if (!nomeDeArquivoSimples(nome)) {
            return u"a descrição do backup tem um nome inválido, \"%1\""_s.arg(nome);
        }
    }
    for (const QString& nome : d.arquivosInnoDB) {
        if (!arquivoCompartilhadoInnoDB(nome)) {
            return u"a descrição do backup tem um nome inválido, \"%1\""_s.arg(nome);
        }
    }
    return {};
}
