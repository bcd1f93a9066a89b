#include "run/descricao_backup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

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
    if (formato >= 2) {
        raiz[u"instalacao"_s] = instalacao;
        raiz[u"versaoServidor"_s] = versaoServidor;
    }
    if (continuacao) {
        raiz[u"continuacao"_s] =
            QJsonObject{{u"backupAntes"_s, daAtualizacao.backupAntes},
                        {u"versaoAnterior"_s, daAtualizacao.versaoAnterior},
                        {u"versaoAnteriorTexto"_s, daAtualizacao.versaoAnteriorTexto},
                        {u"etapas"_s, lista(daAtualizacao.etapas)}};
    }
    return QJsonDocument(raiz).toJson(QJsonDocument::Indented);
}

QString TDescricaoBackup::deJson(const QByteArray& json, TDescricaoBackup& d) {
    const QString descricao = u"a descrição do backup (\"%1\")"_s.arg(arquivoDescricaoBackup());
    QJsonParseError erro{};
    const QJsonDocument documento = QJsonDocument::fromJson(json, &erro);
    if (erro.error != QJsonParseError::NoError || !documento.isObject()) {
        return descricao + u" está danificada e não pode ser lida"_s;
    }
    const QJsonObject raiz = documento.object();
    d = TDescricaoBackup{};
    const QJsonValue formato = raiz.value(u"formato"_s);
    d.formato = formato.toInt(0);
    if (!formato.isDouble() || d.formato < 1 || formato.toDouble() != d.formato) {
        return descricao +
               u" está danificada: o formato dela não é um dos que o atualizador grava"_s;
    }
    if (d.formato > kFormato) {
        return descricao +
               u" foi gravada por uma versão mais nova do atualizador (formato %1; esta versão lê até o formato %2), que é a que pode restaurá-lo"_s
                   .arg(d.formato)
                   .arg(kFormato);
    }
    d.nome = raiz.value(u"nome"_s).toString();
    d.computador = raiz.value(u"computador"_s).toString();
    d.pastaBase = raiz.value(u"pastaBase"_s).toString();
    d.pastaDados = raiz.value(u"pastaDados"_s).toString();
    d.servico = raiz.value(u"servico"_s).toString();
    d.versao = raiz.value(u"versao"_s).toInt();
    d.feitoEm = QDateTime::fromString(raiz.value(u"feitoEm"_s).toString(), Qt::ISODate);
    bool valida = !d.pastaDados.isEmpty() && !d.servico.isEmpty() &&
                  leLista(raiz.value(u"bancos"_s), d.bancos) && !d.bancos.isEmpty();
    if (d.formato >= 2) {
        // From format 2 on the id is what tells whose backup it is: one
        // without it cannot be told from another installation's.
        d.instalacao = raiz.value(u"instalacao"_s).toString();
        d.versaoServidor = raiz.value(u"versaoServidor"_s).toString();
        if (QUuid::fromString(d.instalacao).isNull()) {
            return descricao + u" está danificada: falta a identificação da instalação"_s;
        }
        d.instalacao = QUuid::fromString(d.instalacao).toString(QUuid::WithoutBraces);
    }
    const QJsonValue continuacao = raiz.value(u"continuacao"_s);
    d.continuacao = !continuacao.isUndefined() && !continuacao.isNull();
    if (d.continuacao) {
        const QJsonObject c = continuacao.toObject();
        d.daAtualizacao.backupAntes = c.value(u"backupAntes"_s).toString();
        d.daAtualizacao.versaoAnterior = c.value(u"versaoAnterior"_s).toInt();
        d.daAtualizacao.versaoAnteriorTexto = c.value(u"versaoAnteriorTexto"_s).toString();
        // Damage here must not turn a half-updated backup into a plain one.
        if (!continuacao.isObject() || !leLista(c.value(u"etapas"_s), d.daAtualizacao.etapas)) {
            return descricao +
                   u" está danificada: a parte que diz de qual atualização interrompida o backup é não pode ser lida"_s;
        }
    }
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
    if (!valida) return descricao + u" está incompleta"_s;
    // The names become paths of the installation: each must stay a file of
    // its folder, and the InnoDB files must be InnoDB's.
    QStringList nomes = d.bancos + d.arquivosInnoDB + d.bancosInnoDB;
    for (const Arquivo& a : d.arquivos) nomes << a.nome;
    for (const QString& nome : nomes) {
        if (!nomeDeArquivoSimples(nome)) {
            return descricao + u" tem um nome inválido, \"%1\""_s.arg(nome);
        }
    }
    for (const QString& nome : d.arquivosInnoDB) {
        if (!arquivoCompartilhadoInnoDB(nome)) {
            return descricao + u" tem um nome inválido, \"%1\""_s.arg(nome);
        }
    }
    return {};
}
