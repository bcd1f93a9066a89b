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
    // A newer program may have recorded steps this one does not know: none
    // of them can be taken as done or as safe to do again.
    if (doc.isObject() && o.value(u"formato"_s).isDouble() &&
        o.value(u"formato"_s).toInt() > kFormato) {
        AErro =
            u"ele foi gravado por uma versão mais nova do atualizador, que esta versão não sabe ler"_s;
        dados_ = o;
        return Leitura::OutraVersao;
    }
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
                                   const std::vector<Versao>& AVersoes,
                                   const QStringList& ABancos) {
    QJsonArray versoes;
    for (const Versao& v : AVersoes) {
        versoes.append(QJsonObject{{u"VER"_s, v.VER}, {u"VERFORM"_s, v.VERFORM}});
    }
    dados_ = QJsonObject{{u"formato"_s, kFormato},
                         {u"versaoAnterior"_s, AVersaoAnterior},
                         {u"versaoAnteriorTexto"_s, AVersaoAnteriorTexto},
                         {u"versoes"_s, versoes}};
    if (!ABancos.isEmpty()) dados_[u"bancos"_s] = QJsonArray::fromStringList(ABancos);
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

QStringList TAndamentoAtualizacao::bancos() const {
    QStringList lista;
    const auto junta = [&lista](const QString& banco) {
        if (!lista.contains(banco, Qt::CaseInsensitive)) lista << banco;
    };
    for (const QJsonValue& v : dados_.value(u"bancos"_s).toArray()) junta(v.toString());
    for (const QString& banco : dados_.value(u"scripts"_s).toObject().keys()) junta(banco);
    for (const QString& banco : dados_.value(u"registrosVersao"_s).toObject().keys()) junta(banco);
    return lista;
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

QStringList TAndamentoAtualizacao::backupsDeRetomada() const {
    QStringList lista;
    for (const QJsonValue& v : dados_.value(u"backupsRetomada"_s).toArray()) lista << v.toString();
    return lista;
}

void TAndamentoAtualizacao::registraBackupDeRetomada(const QString& ANome) {
    if (!ativo() || ANome.isEmpty() || backupsDeRetomada().contains(ANome)) return;
    QJsonArray lista = dados_.value(u"backupsRetomada"_s).toArray();
    lista.append(ANome);
    dados_[u"backupsRetomada"_s] = lista;
    grava();
}

bool TAndamentoAtualizacao::backupEmAndamento(BackupEmAndamento& AEstado) const {
    const QJsonObject o = dados_.value(u"backupEmAndamento"_s).toObject();
    const QDateTime desde =
        QDateTime::fromString(o.value(u"desde"_s).toString(), u"yyyy-MM-ddTHH:mm:ss"_s);
    if (!desde.isValid()) return false;
    AEstado.desde = desde;
    AEstado.existentes.clear();
    for (const QJsonValue& v : o.value(u"existentes"_s).toArray()) {
        AEstado.existentes << v.toString();
    }
    return true;
}

void TAndamentoAtualizacao::iniciaBackup(const QDateTime& ADesde, const QStringList& AExistentes) {
    if (!ativo()) return;
    dados_[u"backupEmAndamento"_s] =
        QJsonObject{{u"desde"_s, ADesde.toString(u"yyyy-MM-ddTHH:mm:ss"_s)},
                    {u"existentes"_s, QJsonArray::fromStringList(AExistentes)}};
    grava();
}

void TAndamentoAtualizacao::concluiBackup() {
    if (!ativo() || !dados_.contains(u"backupEmAndamento"_s)) return;
    dados_.remove(u"backupEmAndamento"_s);
    grava();
}

int TAndamentoAtualizacao::registraFalha(Passo APasso, const QString& AMensagem) {
    if (!ativo()) return 1;
    QJsonObject falhas = dados_.value(u"falhas"_s).toObject();
    const QJsonObject anterior = falhas.value(nomePasso(APasso)).toObject();
    const int vezes = anterior.value(u"mensagem"_s).toString() == AMensagem
                          ? anterior.value(u"vezes"_s).toInt() + 1
                          : 1;
    falhas[nomePasso(APasso)] = QJsonObject{{u"mensagem"_s, AMensagem}, {u"vezes"_s, vezes}};
    dados_[u"falhas"_s] = falhas;
    grava();
    return vezes;
}

void TAndamentoAtualizacao::limpaFalha(Passo APasso) {
    if (!ativo()) return;
    QJsonObject falhas = dados_.value(u"falhas"_s).toObject();
    if (!falhas.contains(nomePasso(APasso))) return;
    falhas.remove(nomePasso(APasso));
    dados_[u"falhas"_s] = falhas;
    grava();
}

QString TAndamentoAtualizacao::falhaRepetida() const {
    const QJsonObject falhas = dados_.value(u"falhas"_s).toObject();
    for (auto f = falhas.begin(); f != falhas.end(); ++f) {
        const QJsonObject o = f.value().toObject();
        if (o.value(u"vezes"_s).toInt() >= 2) return o.value(u"mensagem"_s).toString();
    }
    return {};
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

QStringList TAndamentoAtualizacao::etapasRegistradas() const {
    const auto comEstado = [](const QString& etapa, const QString& valor) {
        return etapa + (valor == kConcluido ? u": concluída"_s : u": iniciada, não concluída"_s);
    };
    const auto doPasso = [&](Passo p, const QString& etapa, QStringList& lista) {
        const QString valor = dados_.value(u"passos"_s).toObject().value(nomePasso(p)).toString();
        if (!valor.isEmpty()) lista << comEstado(etapa, valor);
    };
    QStringList etapas;
    doPasso(Passo::MySQL57, u"a atualização do MySQL 4.1.29 para 5.7.38"_s, etapas);
    doPasso(Passo::TabelasCEP, u"a troca das tabelas de CEP"_s, etapas);
    QStringList scripts;
    const QJsonObject porBanco = dados_.value(u"scripts"_s).toObject();
    for (auto banco = porBanco.begin(); banco != porBanco.end(); ++banco) {
        const QJsonObject doBanco = banco.value().toObject();
        for (auto s = doBanco.begin(); s != doBanco.end(); ++s) {
            scripts << comEstado(u"a execução do script \"%1\" no banco de dados \"%2\""_s.arg(
                                     s.key().section(u' ', 1), banco.key()),
                                 s.value().toString());
        }
    }
    if (scripts.isEmpty()) doPasso(Passo::Scripts, u"a execução dos scripts"_s, scripts);
    etapas << scripts;
    doPasso(Passo::Implantacao, u"a instalação dos arquivos"_s, etapas);
    const QJsonObject registros = dados_.value(u"registrosVersao"_s).toObject();
    for (auto banco = registros.begin(); banco != registros.end(); ++banco) {
        etapas << comEstado(u"a gravação da versão no banco de dados \"%1\""_s.arg(banco.key()),
                            banco.value().toString());
    }
    doPasso(Passo::ConfigIni, u"a gravação da versão no Config.ini"_s, etapas);
    doPasso(Passo::Relatorios, u"a remessa das informações ao fornecedor"_s, etapas);
    doPasso(Passo::Limpeza, u"a limpeza"_s, etapas);
    return etapas;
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
