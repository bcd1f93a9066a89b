#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/dm_utils_general_info.h"
#include "common/erro.h"
#include "common/falhas_arquivo.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "common/regional.h"
#include "engine/dm_atualizador.h"
#include "run/arquivos_innodb.h"
#include "run/descricao_backup.h"
#include "run/identificacao_instalacao.h"
#include "services/dm_serv_monitor.h"

namespace fs = std::filesystem;

namespace {

// Installations below this version still run the old 4.1 server, "MySQL".
constexpr int kVersaoServidor57 = 4000000;

// Program files of the base folder: *.exe but the updater itself, then *.dll.
QStringList arquivosDoPrograma(plat::FileSystem& arquivos, const QString& base,
                               const char16_t* padrao, bool semAtualizador) {
    QStringList nomes;
    for (const auto& f : arquivos.find(paraStd(base + u"\\"_s + QString::fromUtf16(padrao)))) {
        if (f.attributes == plat::kAttrDirectory) continue;
        const QString nome = deStd(f.name);
        if (semAtualizador && nome == u"Atualizador.exe"_s) continue;
        nomes << nome;
    }
    nomes.sort();
    return nomes;
}

QString semBarraFinal(const QString& pasta) {
    return pasta.endsWith(u'\\') ? pasta.chopped(1) : pasta;
}

// The server's InnoDB picture, packed into innodb.zip straight from the data
// folder: the shared files of its top level and every other database that
// keeps InnoDB tables (the server's own "mysql" among them), taken at the same
// clean stop as the company databases. Without it a company database's InnoDB
// tables cannot be put back. The packer reads each file once and moves the
// bars as it goes, a 2 GB ibdata1 included. Empty text when done (or when the
// server has no InnoDB files at all), otherwise the failure.
QString guardaInnoDB(TdmAtualizador& atu, const plat::Machine& maquina, const QString& pastaDados,
                     const QString& pasta, TDescricaoBackup& descricao) {
    const QString dados = semBarraFinal(pastaDados);
    const auto origem = maquina.hostPath(paraStd(dados));
    if (!origem) return u"O caminho \"%1\" é inválido."_s.arg(dados);
    std::error_code ec;
    const QStringList compartilhados = arquivosCompartilhadosInnoDB(*origem, ec);
    QStringList outros;
    bool empresaComInnoDB = false;
    if (!ec) {
        for (const QString& banco : bancosComTabelasInnoDB(*origem, ec)) {
            if (descricao.bancos.contains(banco, Qt::CaseInsensitive)) {
                empresaComInnoDB = true;
            } else {
                outros << banco;
            }
        }
    }
    if (ec) {
        return u"Não foi possível ler o diretório \"%1\": %2."_s.arg(dados,
                                                                     motivoDoSistema(ec).texto);
    }
    const bool temSistema = std::any_of(compartilhados.begin(), compartilhados.end(),
                                        [](const QString& n) { return n.startsWith(u"ibdata"); });
    if (!temSistema) {
        if (empresaComInnoDB || !outros.isEmpty()) {
            return u"Os arquivos compartilhados do InnoDB (ibdata1) não estão no diretório \"%1\"; sem eles as tabelas InnoDB do backup não poderiam ser restauradas."_s
                .arg(dados);
        }
        return {};  // a server without InnoDB
    }

    atu.logAtualizacao(
        u"Guardando os arquivos compartilhados do InnoDB do diretório \"%1\" no backup: %2."_s.arg(
            dados, compartilhados.join(u", "_s)),
        1);
    for (const QString& banco : outros) {
        atu.logAtualizacao(
            u"Guardando o banco de dados \"%1\", que tem tabelas InnoDB, no backup."_s.arg(banco),
            1);
    }
    QString erro;
    if (!atu.compactarItens(dados, compartilhados + outros, pasta + u'\\' + arquivoInnoDBBackup(),
                            u"Compactando os arquivos do InnoDB"_s, erro)) {
        return erro;
    }
    descricao.innodb = true;
    descricao.arquivosInnoDB = compartilhados;
    descricao.bancosInnoDB = outros;
    return {};
}

// The description goes in last, listing every file already there: an archive
// that holds it was finished.
QString gravaDescricao(TdmAtualizador& atu, const plat::Machine& maquina, const QString& pasta,
                       TDescricaoBackup& descricao) {
    const auto raiz = maquina.hostPath(paraStd(pasta));
    const QString caminho = pasta + u'\\' + arquivoDescricaoBackup();
    if (!raiz) return u"O caminho \"%1\" é inválido."_s.arg(pasta);
    atu.logAtualizacao(u"Gravando a descrição do backup em \"%1\"."_s.arg(caminho), 1);
    std::error_code ec;
    descricao.arquivos.clear();
    std::vector<TDescricaoBackup::Arquivo> arquivos;
    for (fs::directory_iterator it(*raiz, ec), fim; !ec && it != fim; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const QString nome = deCaminho(it->path().filename());
        if (nome == arquivoDescricaoBackup()) continue;
        arquivos.push_back({nome, static_cast<qint64>(it->file_size(ec))});
        if (ec) break;
    }
    std::sort(arquivos.begin(), arquivos.end(),
              [](const auto& a, const auto& b) { return a.nome < b.nome; });
    descricao.arquivos = QList<TDescricaoBackup::Arquivo>(arquivos.begin(), arquivos.end());
    QFile arquivo(deCaminho(*raiz / paraCaminho(arquivoDescricaoBackup())));
    const QByteArray json = descricao.paraJson();
    const bool gravado = !ec && arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                         arquivo.write(json) == json.size() && arquivo.flush();
    arquivo.close();
    if (gravado && arquivo.error() == QFileDevice::NoError) return {};
    return u"Não foi possível gravar a descrição do backup \"%1\": %2."_s.arg(
        caminho, ec ? motivoDoSistema(ec).texto : arquivo.errorString());
}

}  // namespace

bool TdmAtualizador::executarBackupNortavo(QString& AExceptionMessage) {
    auto& arquivos = m_.plataforma.files;
    auto& janela = m_.frmPrincAtualizacao;
    const QString base = pastaBase();
    logAtualizacao(
        u"Iniciando o backup da atualização. Contando a quantidade de arquivos com extensão \".exe\" dentro do diretório \"%1\", que sejam diferentes de \"Atualizador.exe\"."_s
            .arg(base),
        1);
    setLabelSituacao(u"Iniciando a etapa de backup."_s);
    configuraBarraProgresso(4);
    atualizaBarraProgresso(1);
    const QStringList executaveis = arquivosDoPrograma(arquivos, base, u"*.exe", true);
    logAtualizacao(
        u"Contando a quantidade de arquivos com extensão \".dll\" dentro do diretório \"%1\"."_s
            .arg(base),
        1);
    atualizaBarraProgresso(2);
    const QStringList bibliotecas = arquivosDoPrograma(arquivos, base, u"*.dll", false);
    const qint64 total =
        executaveis.size() + bibliotecas.size() + static_cast<qint64>(cdsBanco.recordCount()) + 5;
    qint64 passo = 0;
    const auto avanca = [&] {
        ++passo;
        janela.setTexto(u"lblAtuBackup"_s, u"%1/%2"_s.arg(passo).arg(total));
        janela.processaMensagens();
    };
    janela.setTexto(u"lblAtuBackup"_s, u"0/%1"_s.arg(total));
    atualizaBarraProgresso(3);

    const QDateTime agora = momentoLocal(m_.plataforma.clock.now());
    const QString nome = u"v%1_%2_%3"_s.arg(gUltimaVersaoAntesAtualizacao)
                             .arg(agora.toString(u"ddMMyyyy"_s), agora.toString(u"HHmmss"_s));
    const QString pasta = base + u"\\backup\\"_s + nome;
    logAtualizacao(
        u"Criando o diretório \"%1\", onde serão salvos os arquivos de backup."_s.arg(pasta), 1);
    if (!arquivos.directoryExists(paraStd(pasta))) arquivos.createDirectories(paraStd(pasta));
    atualizaBarraProgresso(4);
    m_.plataforma.clock.sleep(std::chrono::milliseconds(5000));

    const auto falha = [&](const QString& texto) {
        m_.dmUtils->deletarDiretorio(pasta);
        AExceptionMessage = texto;
        return false;
    };
    TDescricaoBackup descricao;
    descricao.nome = nome;
    descricao.computador = m_.dmUtilsGeneralInfo->pubNomeComputador();
    descricao.pastaBase = base;
    descricao.pastaDados = gPastaData;
    descricao.servico = gUltimaVersaoAntesAtualizacao < kVersaoServidor57 &&
                                m_.dmServMonitor->servicoExiste(u"MySQL"_s)
                            ? u"MySQL"_s
                            : u"MySQL57"_s;
    descricao.versao = gUltimaVersaoAntesAtualizacao;
    descricao.versaoServidor = gVersaoServidor;
    descricao.feitoEm = agora;
    QString erro;
    QString aviso;
    descricao.instalacao = identificacaoInstalacao(m_.plataforma.machine, aviso, erro);
    if (!aviso.isEmpty()) logAtualizacao(aviso, 1);
    if (descricao.instalacao.isEmpty()) {
        logAtualizacao(erro, 1);
        return falha(erro);
    }
    // A run that continues an interrupted update backs up what that update
    // has already changed: the name and the description say so, and which
    // update it is, so that it is never taken for the way back.
    if (gAndamento.ativo()) {
        QStringList etapas = gAndamento.etapasRegistradas();
        if (etapas.isEmpty() && gAndamento.alterouInstalacao()) {
            etapas << u"uma etapa que altera a instalação: iniciada"_s;
        }
        if (!etapas.isEmpty()) {
            descricao.continuacao = true;
            descricao.daAtualizacao = {gAndamento.backup(), gAndamento.versaoAnterior(),
                                       gAndamento.versaoAnteriorTexto(), etapas};
            descricao.nome = nome + sufixoBackupContinuacao();
            logAtualizacao(
                u"Este backup é da continuação da atualização interrompida da versão %1 e guarda a instalação já alterada por ela (%2); ele se chamará \"%3\"."_s
                    .arg(descricao.daAtualizacao.versaoAnteriorTexto, etapas.join(u"; "_s),
                         descricao.nome),
                1);
        }
    }
    for (cdsBanco.first(); !cdsBanco.eof(); cdsBanco.next()) {
        const QString banco = cdsBanco.atual().DATABASE;
        const QString dados = gPastaData + banco;
        descricao.bancos << banco;
        avanca();
        if (!compactarPasta(dados, pasta + u'\\' + banco + u".zip"_s,
                            u"Compactando o banco de dados "_s + banco, erro)) {
            return falha(erro);
        }
        for (const char16_t* sobra : {u"tabtemp.frm", u"tabtemp.MYD", u"tabtemp.MYI",
                                      u"_desktop.ini", u"db.opt", u"Thumbs.db"}) {
            const QString caminho = dados + u'\\' + QString::fromUtf16(sobra);
            logAtualizacao(
                u"Verificando se existe o arquivo \"%1\", se existir tenta excluir."_s.arg(caminho),
                1);
            if (arquivos.fileExists(paraStd(caminho))) arquivos.deleteFile(paraStd(caminho));
        }
        logAtualizacao(
            u"Verificando se no diretório \"%1\" existem os arquivos \"tabprodutos_imei.frm\", \"tabprodutos_imei.MYD\" ou \"tabprodutos_imei.MYI\", se existir tenta excluir."_s
                .arg(dados),
            1);
        const QStringList imei{dados + u"\\tabprodutos_imei.frm"_s,
                               dados + u"\\tabprodutos_imei.MYD"_s,
                               dados + u"\\tabprodutos_imei.MYI"_s};
        if (!std::all_of(imei.begin(), imei.end(),
                         [&](const QString& c) { return arquivos.fileExists(paraStd(c)); })) {
            for (const auto& c : imei) arquivos.deleteFile(paraStd(c));
        }
    }
    if (QString texto = guardaInnoDB(*this, m_.plataforma.machine, gPastaData, pasta, descricao);
        !texto.isEmpty()) {
        logAtualizacao(texto, 1);
        return falha(texto);
    }
    atualizaInformacoes(u"backups de bancos concluídos"_s);
    avanca();

    for (const char16_t* sub : {u"reports", u"beep"}) {
        const QString nomePasta = QString::fromUtf16(sub);
        const QString origem = base + u'\\' + nomePasta;
        logAtualizacao(
            u"Verificando se existe o diretório \"%1\", se existir tenta compactar para o backup."_s
                .arg(origem),
            1);
        if (arquivos.directoryExists(paraStd(origem)) &&
            !compactarPasta(origem, pasta + u'\\' + nomePasta + u".zip"_s,
                            u"Compactando a pasta "_s + nomePasta, erro)) {
            return falha(erro);
        }
        avanca();
    }

    const QString config = base + u"\\Config.ini"_s;
    logAtualizacao(
        u"Verificando se existe o arquivo \"%1\", se existir tenta copiar para o backup."_s.arg(
            config),
        1);
    setLabelSituacao(u"Copiando o arquivo \"Config.ini\"."_s);
    configuraBarraProgresso(static_cast<int>(executaveis.size() + bibliotecas.size() + 1));
    atualizaBarraProgresso(1);
    qint64 barra = 1;
    if (arquivos.fileExists(paraStd(config))) {
        arquivos.copyFile(paraStd(config), paraStd(pasta + u"\\Config.ini"_s), false);
    }
    const auto copia = [&](const QStringList& lista, const QString& extensao,
                           const QString& ressalva) {
        logAtualizacao(
            u"Iniciando a copia de todos arquivos com extensão \"%1\"%2 dentro do diretório \"%3\" para o diretório \"%4\"."_s
                .arg(extensao, ressalva, base, pasta),
            1);
        for (const auto& arquivo : lista) {
            logAtualizacao(
                u"Copiando o arquivo \"%1\" para o diretório \"%2\"."_s.arg(arquivo, pasta), 1);
            setLabelSituacao(u"Copiando o arquivo \"%1\"."_s.arg(arquivo));
            atualizaBarraProgresso(++barra);
            avanca();
            arquivos.copyFile(paraStd(base + u'\\' + arquivo), paraStd(pasta + u'\\' + arquivo),
                              false);
        }
    };
    copia(executaveis, u".exe"_s, u" que sejam diferentes de \"Atualizador.exe\""_s);
    copia(bibliotecas, u".dll"_s, QString());
    if (QString texto = gravaDescricao(*this, m_.plataforma.machine, pasta, descricao);
        !texto.isEmpty()) {
        logAtualizacao(texto, 1);
        return falha(texto);
    }

    avanca();
    logAtualizacao(
        u"Verificando se existe o diretório \"%1\", se existir ira compacta-lo e depois excluir o diretório."_s
            .arg(pasta),
        1);
    if (arquivos.directoryExists(paraStd(pasta))) {
        avanca();
        const QString arquivoFinal = base + u"\\backup\\"_s + nome + u".zip"_s;
        if (!compactarPasta(pasta, arquivoFinal, u"Compactando a pasta "_s + nome, erro)) {
            arquivos.deleteFile(paraStd(arquivoFinal));
            return falha(erro);
        }
        m_.dmUtils->deletarDiretorio(pasta);
        // Packed under the usual name, which the start's sweep knows, and
        // only then given its own: cut in between, the archive still says
        // inside what it is.
        if (descricao.continuacao) {
            const QString renomeado = base + u"\\backup\\"_s + descricao.nome + u".zip"_s;
            if (!arquivos.moveFile(paraStd(arquivoFinal), paraStd(renomeado))) {
                logAtualizacao(
                    u"Não foi possível renomear o backup \"%1\" para \"%2\"; a descrição dentro dele diz que é da continuação da atualização interrompida."_s
                        .arg(arquivoFinal, renomeado),
                    1);
            }
        }
    }
    atualizaInformacoes(u"arquivo de backup concluído"_s);
    return true;
}

void TdmAtualizador::buscaArquivosBackup() {
    fListArqBkps.clear();
    auto& arquivos = m_.plataforma.files;
    if (!arquivos.directoryExists("C:\\Nortavo\\backup")) return;
    QString consulta;
    for (const auto& f : arquivos.find("C:\\Nortavo\\backup\\*.*")) {
        if (f.attributes & plat::kAttrDirectory) continue;
        if (!consulta.isEmpty()) consulta += u"\r\nunion all\r\n"_s;
        const QDateTime quando = momentoLocal(f.modified);
        consulta += u"select "_s + TdmUtils::quotedStringParaSQL(deStd(f.name)) +
                    u" as ALS_ARQUIVO, cast('"_s + quando.toString(u"yyyy-MM-dd HH:mm:ss"_s) +
                    u"' as datetime) as ALS_DATAMODIF from dual"_s;
    }
    if (consulta.isEmpty()) return;
    consulta += u"\r\norder by ALS_DATAMODIF desc limit 10"_s;
    const TFormatoRegional regional(m_.plataforma.system.regional());
    try {
        qryAux.close();
        qryAux.setSql(consulta);
        qryAux.open();
        for (qryAux.first(); !qryAux.eof(); qryAux.next()) {
            fListArqBkps << u". "_s + qryAux.field(u"ALS_ARQUIVO"_s).toString() + u" ("_s +
                                regional.dataHora(qryAux.field(u"ALS_DATAMODIF"_s).toDateTime()) +
                                u")\r\n"_s;
        }
        qryAux.close();
    } catch (const EErro& e) {
        logAtualizacao(u"Falha ao listar arquivos da pasta backup. Motivo: "_s + e.mensagem(), 1);
    }
}
