#include "engine/andamento_atualizacao.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <filesystem>

#include "common/erro.h"
#include "common/falhas_arquivo.h"
#include "platform/durable.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kFormato = 1;

const QString kIniciado = u"iniciado"_s;
const QString kConcluido = u"concluido"_s;

QString nomePasso(TAndamentoAtualizacao::Passo p) {
    using P = TAndamentoAtualizacao::Passo;
    switch (p) {
        case P::MySQL57:
            return u"mysql57"_s;
        case P::TabelasCEP:
            return u"tabelasCep"_s;
        case P::Scripts:
            return u"scripts"_s;
        case P::Implantacao:
            return u"implantacao"_s;
        case P::RegistrosVersao:
            return u"registrosVersao"_s;
        case P::ConfigIni:
            return u"configIni"_s;
        case P::Relatorios:
            return u"relatorios"_s;
        case P::Limpeza:
            return u"limpeza"_s;
    }
    return {};
}

// Database names are compared as the Windows server compares them.
QString chaveBanco(const QString& banco) {
    return banco.toLower();
}

QString chaveScript(int ver, const QString& arquivo) {
    return QString::number(ver) + u' ' + arquivo;
}

}  // namespace

QString TAndamentoAtualizacao::caminhoWindows() {
    return u"C:\\Nortavo\\atualizacao_em_andamento.json"_s;
}

TAndamentoAtualizacao::Leitura TAndamentoAtualizacao::carrega(const QString& AArquivo,
                                                              QString& AErro) {
    arquivo_.clear();
    dados_ = {};
    QFile f(AArquivo);
    if (!f.exists()) return Leitura::Ausente;
    if (!f.open(QIODevice::ReadOnly)) {
        AErro = f.errorString();
        return Leitura::Ilegivel;
    }
    QJsonParseError erro;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &erro);
    if (erro.error != QJsonParseError::NoError) {
        AErro = erro.errorString();
        return Leitura::Ilegivel;
    }
    const QJsonObject o = doc.object();
    if (!doc.isObject() || o.value(u"formato"_s).toInt() != kFormato ||
        !o.value(u"versaoAnterior"_s).isDouble() || !o.value(u"versoes"_s).isArray()) {
        AErro = u"o conteúdo não é o de um registro de atualização."_s;
        return Leitura::Ilegivel;
    }
    arquivo_ = AArquivo;
    dados_ = o;
    return Leitura::Lida;
}

void TAndamentoAtualizacao::inicia(const QString& AArquivo, int AVersaoAnterior,
                                   const QString& AVersaoAnteriorTexto,
                                   const std::vector<Versao>& AVersoes) {
    QJsonArray versoes;
    for (const Versao& v : AVersoes) {
        versoes.append(QJsonObject{{u"VER"_s, v.VER}, {u"VERFORM"_s, v.VERFORM}});
    }
    dados_ = QJsonObject{{u"formato"_s, kFormato},
                         {u"versaoAnterior"_s, AVersaoAnterior},
                         {u"versaoAnteriorTexto"_s, AVersaoAnteriorTexto},
                         {u"versoes"_s, versoes}};
    arquivo_ = AArquivo;
    grava();
}

bool TAndamentoAtualizacao::remove() {
    if (!ativo()) return true;
    QFile f(arquivo_);
    if (f.exists() && !f.remove()) return false;
    arquivo_.clear();
    dados_ = {};
    return true;
}

int TAndamentoAtualizacao::versaoAnterior() const {
    return dados_.value(u"versaoAnterior"_s).toInt();
}

QString TAndamentoAtualizacao::versaoAnteriorTexto() const {
    return dados_.value(u"versaoAnteriorTexto"_s).toString();
}

std::vector<TAndamentoAtualizacao::Versao> TAndamentoAtualizacao::versoes() const {
    std::vector<Versao> lista;
    for (const QJsonValue& v : dados_.value(u"versoes"_s).toArray()) {
        const QJsonObject o = v.toObject();
        lista.push_back({o.value(u"VER"_s).toInt(), o.value(u"VERFORM"_s).toString()});
    }
    return lista;
}

QString TAndamentoAtualizacao::backup() const {
    return dados_.value(u"backup"_s).toString();
}

void TAndamentoAtualizacao::registraBackup(const QString& ANome) {
    if (!ativo() || !backup().isEmpty() || ANome.isEmpty()) return;
    dados_[u"backup"_s] = ANome;
    grava();
}

QStringList TAndamentoAtualizacao::servicosParados() const {
    QStringList lista;
    for (const QJsonValue& v : dados_.value(u"servicosParados"_s).toArray()) {
        lista << v.toString();
    }
    return lista;
}

void TAndamentoAtualizacao::registraParada(const QString& AServico) {
    if (!ativo() || servicosParados().contains(AServico, Qt::CaseInsensitive)) return;
    QJsonArray lista = dados_.value(u"servicosParados"_s).toArray();
    lista.append(AServico);
    dados_[u"servicosParados"_s] = lista;
    grava();
}

bool TAndamentoAtualizacao::programaBackupEncerrado() const {
    return dados_.value(u"programaBackup"_s).toBool();
}

void TAndamentoAtualizacao::registraProgramaBackupEncerrado() {
    if (!ativo() || programaBackupEncerrado()) return;
    dados_[u"programaBackup"_s] = true;
    grava();
}

TAndamentoAtualizacao::Estado TAndamentoAtualizacao::estado(const QString& AGrupo,
                                                            const QString& AChave) const {
    const QString valor = dados_.value(AGrupo).toObject().value(AChave).toString();
    if (valor == kConcluido) return Estado::Concluido;
    if (valor == kIniciado) return Estado::Iniciado;
    return Estado::Nenhum;
}

void TAndamentoAtualizacao::marcaEstado(const QString& AGrupo, const QString& AChave,
                                        Estado AEstado) {
    if (!ativo()) return;
    QJsonObject grupo = dados_.value(AGrupo).toObject();
    if (AEstado == Estado::Nenhum) {
        grupo.remove(AChave);
    } else {
        grupo[AChave] = AEstado == Estado::Concluido ? kConcluido : kIniciado;
    }
    dados_[AGrupo] = grupo;
    grava();
}

TAndamentoAtualizacao::Estado TAndamentoAtualizacao::passo(Passo APasso) const {
    return estado(u"passos"_s, nomePasso(APasso));
}

void TAndamentoAtualizacao::marca(Passo APasso, Estado AEstado) {
    marcaEstado(u"passos"_s, nomePasso(APasso), AEstado);
}

TAndamentoAtualizacao::Estado TAndamentoAtualizacao::script(const QString& ABanco, int AVer,
                                                            const QString& AArquivo) const {
    const QJsonObject scripts = dados_.value(u"scripts"_s).toObject();
    const QString valor =
        scripts.value(chaveBanco(ABanco)).toObject().value(chaveScript(AVer, AArquivo)).toString();
    if (valor == kConcluido) return Estado::Concluido;
    if (valor == kIniciado) return Estado::Iniciado;
    return Estado::Nenhum;
}

void TAndamentoAtualizacao::marcaScript(const QString& ABanco, int AVer, const QString& AArquivo,
                                        Estado AEstado) {
    if (!ativo()) return;
    QJsonObject scripts = dados_.value(u"scripts"_s).toObject();
    QJsonObject doBanco = scripts.value(chaveBanco(ABanco)).toObject();
    if (AEstado == Estado::Nenhum) {
        doBanco.remove(chaveScript(AVer, AArquivo));
    } else {
        doBanco[chaveScript(AVer, AArquivo)] =
            AEstado == Estado::Concluido ? kConcluido : kIniciado;
    }
    scripts[chaveBanco(ABanco)] = doBanco;
    dados_[u"scripts"_s] = scripts;
    grava();
}

TAndamentoAtualizacao::Estado TAndamentoAtualizacao::registroVersao(const QString& ABanco) const {
    return estado(u"registrosVersao"_s, chaveBanco(ABanco));
}

void TAndamentoAtualizacao::marcaRegistroVersao(const QString& ABanco, Estado AEstado) {
    marcaEstado(u"registrosVersao"_s, chaveBanco(ABanco), AEstado);
}

QStringList TAndamentoAtualizacao::pastasReports() const {
    QStringList lista;
    for (const QJsonValue& v : dados_.value(u"pastasReports"_s).toArray()) lista << v.toString();
    return lista;
}

void TAndamentoAtualizacao::iniciaImplantacao(const QStringList& APastasReports) {
    if (!ativo()) return;
    dados_[u"pastasReports"_s] = QJsonArray::fromStringList(APastasReports);
    marca(Passo::Implantacao, Estado::Iniciado);
}

bool TAndamentoAtualizacao::alterouInstalacao() const {
    for (Passo p : {Passo::MySQL57, Passo::TabelasCEP, Passo::Scripts, Passo::Implantacao,
                    Passo::RegistrosVersao, Passo::ConfigIni}) {
        if (passo(p) != Estado::Nenhum) return true;
    }
    return false;
}

bool TAndamentoAtualizacao::instalada() const {
    return passo(Passo::ConfigIni) == Estado::Concluido;
}

QString TAndamentoAtualizacao::passoInterrompidoSemRetomada() const {
    const QJsonObject scripts = dados_.value(u"scripts"_s).toObject();
    for (auto banco = scripts.begin(); banco != scripts.end(); ++banco) {
        const QJsonObject doBanco = banco.value().toObject();
        for (auto s = doBanco.begin(); s != doBanco.end(); ++s) {
            if (s.value().toString() == kConcluido) continue;
            return u"a execução do script \"%1\" no banco de dados \"%2\""_s.arg(
                s.key().section(u' ', 1), banco.key());
        }
    }
    if (passo(Passo::MySQL57) == Estado::Iniciado) {
        return u"a atualização do MySQL 4.1.29 para 5.7.38"_s;
    }
    return {};
}

void TAndamentoAtualizacao::grava() {
    const QByteArray json = QJsonDocument(dados_).toJson(QJsonDocument::Indented);
    // The new record is on the disk, and its name with it, before the step
    // it records goes on: a power cut brings back this record or the one
    // before, whole, never an older one or an empty file.
    const int erro = plat::writeFileDurably(std::filesystem::path(arquivo_.toStdU16String()),
                                            json.constData(), static_cast<size_t>(json.size()));
    if (erro != 0) {
        throw EErro(u"Não foi possível gravar o andamento da atualização em \"%1\": %2"_s.arg(
            caminhoWindows(), motivoDoSistema(erro).texto));
    }
}
