// The restore behind `Atualizador.exe /restaurar [NOME]`: the backup is made
// ready beside the installation, then the services are stopped as the update
// run stops them, everything the backup holds goes in at once (or nothing
// does), the database server starts and every restored table is opened.
#include "restore/restauracao.h"

#include <exception>
#include <filesystem>

#include "common/caminhos.h"
#include "common/dm.h"
#include "common/dm_utils.h"
#include "common/erro.h"
#include "common/falhas_arquivo.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "engine/abertura.h"
#include "engine/andamento_atualizacao.h"
#include "engine/dm_atualizador.h"
#include "restore/restauracao_etapas.h"
#include "run/arquivos_innodb.h"
#include "run/arquivos_pendentes.h"
#include "run/atualizacao_etapas.h"
#include "services/dm_serv_monitor.h"

namespace fs = std::filesystem;

namespace {

const QString kStatusFalha = u"Falha na restauração do backup"_s;

// The stage page as the restore uses it: no download, and the rows of the
// server and of the scripts tell the server's start and the tables' check.
void mostraInicio(TAtualizacao& a) {
    auto& j = a.janela;
    j.setDesabilitarAcoes(true);
    j.setCursorAmpulheta(true);
    j.setTexto(u"lblStatus"_s, u"Restaurando backup"_s);
    j.setTexto(u"lblEtapasAtu"_s, u"Etapas da restauração"_s);
    j.mostraPagina(u"ntbClient"_s, u"pageEtapasAtualizacao"_s);
    j.mostraPagina(u"ntbStatus"_s, u"pageBarraProgresso"_s);
    j.mostraPagina(u"ntbBottom"_s, u"pageVazia"_s);
    j.setTexto(u"lblAtuBackupInfo"_s, u"Restaurando backup"_s);
    j.setTexto(u"lblAtuMySQL57Info"_s, u"Iniciando o servidor de banco de dados"_s);
    j.setTexto(u"lblAtuScriptInfo"_s, u"Verificando as tabelas restauradas"_s);
    mostraPainelLinha(a, LinhaEtapa::Download, false);
    mostraPainelLinha(a, LinhaEtapa::MySQL57, true);
    a.atu.configuraBarraProgresso(1);
    mostraLinhaExecutando(a, LinhaEtapa::Backup);
}

bool falha(TAtualizacao& a, const QStringList& linhas) {
    a.janela.setTexto(u"lblStatus"_s, kStatusFalha);
    exibeErrosAtualizacao(a, linhas, true);
    return false;
}

struct Substituicao {
    QString novo;  // Windows paths
    QString alvo;
};

// What goes where, in order: the databases and the server's InnoDB files,
// then the report folders, Config.ini and the programs.
std::vector<Substituicao> substituicoes(const TBackupPreparado& b, const QString& base) {
    const TDescricaoBackup& d = b.descricao;
    std::vector<Substituicao> lista;
    for (const QString& banco : d.bancos) {
        lista.push_back({b.restaurar() + u"\\dados\\"_s + banco, b.pastaDados + banco});
    }
    if (d.innodb) {
        for (const QString& nome : d.arquivosInnoDB + d.bancosInnoDB) {
            lista.push_back({b.restaurar() + u"\\innodb\\"_s + nome, b.pastaDados + nome});
        }
    }
    for (const QString& pasta : {u"reports"_s, u"beep"_s}) {
        for (const auto& arquivo : d.arquivos) {
            if (arquivo.nome == pasta + u".zip"_s) {
                lista.push_back({b.restaurar() + u'\\' + pasta, base + u'\\' + pasta});
            }
        }
    }
    for (const auto& arquivo : d.arquivos) {
        const QString& nome = arquivo.nome;
        const bool programa = nome.endsWith(u".exe"_s, Qt::CaseInsensitive) ||
                              nome.endsWith(u".dll"_s, Qt::CaseInsensitive);
        // The running updater is never replaced, whatever the letter case.
        if (nome == u"Config.ini"_s ||
            (programa && nome.compare(u"Atualizador.exe"_s, Qt::CaseInsensitive) != 0)) {
            lista.push_back({b.arquivos() + u'\\' + nome, base + u'\\' + nome});
        }
    }
    return lista;
}

// The 5.7 server folder an upgrade from 4.1 installed, when the backup is of
// the old server: its presence makes every start use "MySQL57".
QString servidor57Substituido(TModulos& m, const TBackupPreparado& b) {
    if (b.descricao.servico.compare(u"MySQL"_s, Qt::CaseInsensitive) != 0) return {};
    for (const QString& p : {u"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7"_s,
                             u"C:\\Program Files\\MySQL\\MySQL Server 5.7"_s}) {
        if (m.plataforma.files.directoryExists(paraStd(p)) &&
            !b.pastaDados.startsWith(p + u'\\', Qt::CaseInsensitive)) {
            return p;
        }
    }
    return {};
}

// What belongs to the installation being replaced and not to the backup's:
// the record of the update whose changes the restore undoes, the files that
// update left to be installed at a later start, and, over a 4.1 backup, the
// 5.7 server of the upgrade with the old library's renamed copy. Set aside
// with the rest, so that a failure brings them back too.
QStringList retiradas(TModulos& m, const TBackupPreparado& b) {
    QStringList lista{TAndamentoAtualizacao::caminhoWindows(), pastaPendentes()};
    if (const QString servidor = servidor57Substituido(m, b); !servidor.isEmpty()) {
        lista << servidor << pastaBase() + u"\\libmySQL_mysql41.dll"_s;
    }
    return lista;
}

QString gravaRegistro(TModulos& m, TRegistroRestauracao& r, const TTrocaInstalacao& t) {
    r.trocas = t.registro();
    return r.grava(m);
}

// Puts the backup in place; empty text, or why a piece could not go in
// (what went in stays until the caller undoes it).
QString colocaNoLugar(TAtualizacao& a, const TBackupPreparado& b, TRegistroRestauracao& r,
                      TTrocaInstalacao& troca) {
    const auto& maquina = a.m.plataforma.machine;
    auto& arquivos = a.m.plataforma.files;
    const auto host = [&](const QString& caminho) {
        return maquina.hostPath(paraStd(caminho)).value_or(fs::path());
    };
    const std::vector<Substituicao> lista = substituicoes(b, pastaBase());
    const int total = static_cast<int>(lista.size());
    contaLinha(a, LinhaEtapa::Backup, 0, total);
    a.atu.configuraBarraProgresso(total);
    a.atu.setLabelSituacao(u"Colocando o backup no lugar."_s);
    for (const QString& caminho : retiradas(a.m, b)) {
        if (!arquivos.fileExists(paraStd(caminho)) && !arquivos.directoryExists(paraStd(caminho)))
            continue;
        a.atu.logAtualizacao(
            u"Retirando \"%1\", que é da instalação substituída e não do backup."_s.arg(caminho),
            1);
        if (QString erro = troca.retira(host(caminho)); !erro.isEmpty()) return erro;
        if (caminho.endsWith(u"MySQL Server 5.7"_s)) {
            r.servidor57 = troca.registro().back().guardado;
        }
    }
    if (b.descricao.innodb) {
        // The shared files go as one set: one left over from now beside
        // those of the backup would not belong to them.
        std::error_code ec;
        const QStringList atuais = arquivosCompartilhadosInnoDB(host(b.pastaDados.chopped(1)), ec);
        if (ec) {
            return u"Não foi possível ler o diretório \"%1\": %2."_s.arg(b.pastaDados.chopped(1),
                                                                         motivoDoSistema(ec).texto);
        }
        for (const QString& nome : atuais) {
            a.atu.logAtualizacao(
                u"Retirando o arquivo do InnoDB \"%1\"."_s.arg(b.pastaDados + nome), 1);
            if (QString erro = troca.retira(host(b.pastaDados + nome)); !erro.isEmpty()) {
                return erro;
            }
        }
    }
    for (int i = 0; i < total; ++i) {
        const Substituicao& s = lista[static_cast<size_t>(i)];
        a.atu.logAtualizacao(u"Restaurando \"%1\"."_s.arg(s.alvo), 1);
        if (QString erro = troca.substitui(host(s.novo), host(s.alvo)); !erro.isEmpty()) {
            return erro;
        }
        contaLinha(a, LinhaEtapa::Backup, i + 1, total);
        a.atu.atualizaBarraProgresso(i + 1);
    }
    return {};
}

void mostraSucesso(TAtualizacao& a, const QString& nome, const QStringList& avisos) {
    a.atu.logAtualizacao(u"Backup restaurado."_s, 1);
    a.janela.setTexto(u"lblStatus"_s, u"Backup restaurado: "_s + nome);
    a.janela.setTexto(u"lblOk"_s, u"Backup restaurado"_s);
    if (!avisos.isEmpty()) {
        a.janela.setTexto(u"memErros"_s,
                          (QStringList{u"Backup restaurado."_s} + avisos).join(u"\r\n"_s));
        a.janela.mostraPagina(u"ntbClient"_s, u"pageErros"_s);
    }
    a.janela.mostraPagina(u"ntbStatus"_s, u"pageAtualizacaoConcluida"_s);
    a.janela.mostraPagina(u"ntbBottom"_s, u"pageAtualizado"_s);
    liberaJanela(a);
}

QString nomeDoArquivo(const QString& caminho) {
    return caminho.mid(caminho.lastIndexOf(u'\\') + 1);
}

bool restaura(TAtualizacao& a, const TComandoRestauracao& c) {
    auto& atu = a.atu;
    mostraInicio(a);
    atu.logAtualizacao(u"Iniciando a restauração de um backup."_s, 1);
    const QString nadaParado = u"Nada foi parado nem substituído."_s;
    if (!c.valido) {
        return falha(
            a, {u"Informe um nome de backup só: Atualizador.exe /restaurar NOME."_s, nadaParado});
    }
    TRegistroRestauracao r;
    QString erro;
    if (TRegistroRestauracao::le(a.m, r, erro) || !erro.isEmpty()) {
        return falha(
            a,
            {u"Uma restauração anterior não terminou (\"%1\"). Abra o atualizador sem \"/restaurar\": ele a conclui ou devolve a instalação como estava antes dela."_s
                 .arg(TRegistroRestauracao::caminhoWindows()),
             nadaParado});
    }
    TBackupPreparado b;
    if (!preparaBackup(a.m, c, b, erro)) return falha(a, {erro, nadaParado});
    const QString nome = nomeDoArquivo(b.arquivo);
    a.janela.setTexto(u"lblStatus"_s, u"Restaurando o backup "_s + nome);
    atu.logAtualizacao(u"O backup \"%1\" está completo e é desta instalação."_s.arg(b.arquivo), 1);

    r = TRegistroRestauracao{};
    r.arquivo = b.arquivo;
    r.pasta = b.pasta;
    r.servicoRestaurado = b.descricao.servico;
    r.bancos = b.descricao.bancos + b.descricao.bancosInnoDB;
    if (erro = r.grava(a.m); !erro.isEmpty()) {
        a.m.dmUtils->deletarDiretorio(b.pasta);
        return falha(a, {erro, nadaParado});
    }
    // The run's own stop, with its rules for each service; the server it
    // decides on is the one the restore replaces the files of.
    atu.gUltimaVersaoAntesAtualizacao = b.descricao.versao;
    if (paraServicos(a) == DesfechoEtapa::Encerrada) {
        a.janela.setTexto(u"lblStatus"_s, kStatusFalha);
        a.m.dmUtils->deletarDiretorio(b.pasta);
        TRegistroRestauracao::apaga(a.m);
        return false;
    }
    r.servicoParado = a.servicoBanco;
    r.backupRodando = a.backupRodando;
    r.fase = TRegistroRestauracao::Fase::Trocando;
    TTrocaInstalacao troca(a.m.plataforma.machine, pastaAnteriorRestauracao(a.m, r),
                           [&] { return gravaRegistro(a.m, r, troca); });
    QStringList linhas;
    erro = gravaRegistro(a.m, r, troca);
    if (erro.isEmpty()) erro = colocaNoLugar(a, b, r, troca);
    if (erro.isEmpty()) {
        r.fase = TRegistroRestauracao::Fase::Conferindo;
        erro = gravaRegistro(a.m, r, troca);
    }
    if (!erro.isEmpty()) {
        a.atu.logAtualizacao(erro, 1);
        linhas << u"A restauração do backup \"%1\" falhou: %2"_s.arg(b.arquivo, erro);
        desfazRestauracao(a, r, troca, linhas);
        return falha(a, linhas);
    }
    mostraLinhaConcluida(a, LinhaEtapa::Backup);

    if (!iniciaEConfereRestauracao(a, r, linhas)) {
        linhas.prepend(u"A restauração do backup \"%1\" falhou:"_s.arg(b.arquivo));
        desfazRestauracao(a, r, troca, linhas);
        return falha(a, linhas);
    }
    r.fase = TRegistroRestauracao::Fase::Concluindo;
    if (erro = gravaRegistro(a.m, r, troca); !erro.isEmpty()) atu.logAtualizacao(erro, 1);
    mostraSucesso(a, nome, concluiRestauracao(a, r));
    return true;
}

}  // namespace

bool preparaRestauracao(TModulos& m) {
    return iniciaJanelaDoAtualizador(m);
}

bool executaRestauracao(TModulos& m, const TComandoRestauracao& AComando) {
    const TOperacoesAtualizacao operacoes = TOperacoesAtualizacao::doModulo(m);
    TAtualizacao a{m, *m.dmAtualizador, m.frmPrincAtualizacao, operacoes};
    try {
        return restaura(a, AComando);
    } catch (const std::exception& e) {
        // EErro among them: its what() is its message.
        return falha(a, {QString::fromUtf8(e.what())});
    } catch (...) {
        return falha(a, {u"Erro inesperado durante a restauração do backup."_s});
    }
}
