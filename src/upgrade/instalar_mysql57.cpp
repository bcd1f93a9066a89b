// The database server's upgrade from the 4.1 series to 5.7: the vendor's
// package installed beside the old server, every company database carried
// over from the data folder the verification found, the client library
// swapped and the new service started. The old server's data folder is only
// read. Whatever can be checked is checked before the first change to the
// machine; a failure after it undoes what the stage did and starts the old
// server again (instalacao_mysql57.cpp).
#include <exception>

#include "common/caminhos.h"
#include "common/dm.h"
#include "common/dm_utils.h"
#include "common/dm_utils_general_info.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "services/dm_serv_monitor.h"
#include "upgrade/instalacao_mysql57.h"

namespace {

// Bounds each loop below that waits: the limit is tested after a mismatch and before the wait, so
// a loop looks 31 times and sleeps 30 times, 30 × 2 s or about one minute, before it gives up.
constexpr int kVerificacoes = 30;
constexpr std::chrono::milliseconds kIntervalo{2000};
// Files the package's server writes into its folder when it initialises.
constexpr qint64 kArquivosInicializacao = 289;

// Windows's own words for the failures of moves, renames, copies and folder
// creation, which the platform reports only as failed.
const QString kJaExiste = u"Não é possível criar um arquivo já existente."_s;
const QString kCaminhoNaoEncontrado = u"O sistema não pode encontrar o caminho especificado."_s;
const QString kArquivoNaoEncontrado = u"O sistema não pode encontrar o arquivo especificado."_s;
const QString kAcessoNegado = u"Acesso negado."_s;

// Cuts at the last backslash: "C:\Program Files\MySQL\MySQL Server 5.7" gives "C:\Program
// Files\MySQL". A path with no backslash comes back whole, because lastIndexOf gives -1 and left()
// takes a negative length as everything.
QString pastaDe(const QString& caminho) {
    return caminho.left(caminho.lastIndexOf(u'\\'));
}

}  // namespace

// Returns true only when the new service was started and the check of the company databases on it
// passed; AExceptionMessage is then left untouched. On false it holds the reason, normally
// followed by the lines of the undoing. The steps depend on their order: checks and download
// first, then the move, the library, the initialisation and last the databases. Along the way p
// notes the changes the undoing has to know about.
bool TdmAtualizador::instalarMySQL57(QString& AExceptionMessage) {
    auto& janela = m_.frmPrincAtualizacao;
    auto& arquivos = m_.plataforma.files;
    const auto existe = [&](const QString& c) { return arquivos.fileExists(paraStd(c)); };
    const auto pastaExiste = [&](const QString& c) { return arquivos.directoryExists(paraStd(c)); };
    const QString base = pastaBase();
    const QString dwd = base + u"\\dwd"_s;
    const QString zip = dwd + u"\\MySQL57.zip"_s;
    const bool x64 = m_.dmUtilsGeneralInfo->isWindows64();
    const QString pastaF =
        x64 ? u"C:\\Program Files (x86)\\MySQL"_s : u"C:\\Program Files\\MySQL"_s;
    // Declared outside the try block, so that the handler at the end can still undo from it. The
    // lambdas capture it by reference and pass on the flags as they stand when the failure
    // happens, which is why a flag must be set right where its step takes place.
    TPassosMySQL57 p;
    p.base = base;
    p.pacote = dwd + u"\\MySQL57"_s;
    p.servidor = pastaF + u"\\MySQL Server 5.7"_s;
    const QString& pacote = p.pacote;
    const QString& servidor = p.servidor;

    // Every failure ends here: the reason first, then what the undoing did
    // and what it could not do, for the errors page.
    const auto encerra = [&](const QString& texto) {
        AExceptionMessage = (QStringList{texto} + desfazInstalacaoMySQL57(m_, p)).join(u"\r\n"_s);
        return false;
    };
    const auto falha = [&](const QString& texto) {
        logAtualizacao(texto, 1);
        return encerra(texto);
    };
    // Messages are pumped on both sides of the sleep, so the window handles what piled up during
    // the two seconds before the next check starts.
    const auto aguarda = [&] {
        janela.processaMensagens();
        m_.plataforma.clock.sleep(kIntervalo);
        janela.processaMensagens();
    };
    // The system's words for a move or copy that failed, judged by what is there.
    const auto motivoCopia = [&](const QString& origem, const QString& destino, bool substitui) {
        // The order of the tests picks the text: a missing source wins over a missing destination
        // folder, and that over an occupied destination. Moving the server when "MySQL Server 5.7"
        // is already there passes the first two tests and gives kJaExiste; when no test applies,
        // access denied is what remains. The disk is looked at after the failure, so the answer is
        // a deduction and not the system's own error code.
        if (!existe(origem) && !pastaExiste(origem)) return kArquivoNaoEncontrado;
        if (!pastaExiste(pastaDe(destino))) return kCaminhoNaoEncontrado;
        if (!substitui && (existe(destino) || pastaExiste(destino))) return kJaExiste;
        return kAcessoNegado;
    };

    try {
        // 1, 2. An installation already there.
        janela.setTexto(u"lblAtuMySQL57"_s, u"0/1"_s);
        logAtualizacao(
            u"Iniciando processo de instalação do MySQL 5.7, verificando se já existe o diretório \"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data\" ou \"C:\\Program Files\\MySQL\\MySQL Server 5.7\\data\" e o serviço do MySQL 5.7."_s,
            1);
        setLabelSituacao(u"Verificando se o MySQL 5.7 já está instalado."_s);
        // Both folders are tried whatever the architecture. The data folder alone does not end the
        // stage here: without the service the code goes on to the conditions below, and a service
        // without the folder is only noted in servicoExistia.
        if (pastaExiste(u"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data"_s) ||
            pastaExiste(u"C:\\Program Files\\MySQL\\MySQL Server 5.7\\data"_s)) {
            logAtualizacao(
                u"Encontrado o diretório de instalação do MySQL 5.7, verificando se o serviço existe"_s,
                1);
            if (m_.dmServMonitor->servicoExiste(u"MySQL57"_s)) {
                logAtualizacao(
                    u"Foi encontrado o serviço do MySQL 5.7, verificando se está em execução, se não estiver irá tentar iniciar."_s,
                    1);
                // Installing over a working 5.7 server would stop it and then
                // fail at the move; it is left as it is.
                return falha(
                    u"O MySQL 5.7 já está instalado neste computador; a instalação não foi refeita."_s);
            }
        }

        // Must be read before the batch file runs; afterwards a service that was there before
        // could not be told from the one the package creates.
        p.servicoExistia = m_.dmServMonitor->servicoExiste(u"MySQL57"_s);
        if (const QString condicao = condicaoAntesDaInstalacaoMySQL57(m_, p); !condicao.isEmpty()) {
            return falha(condicao);
        }

        // 3, 4. The package.
        QString erro;
        if (!baixarArquivo(u"MySQL57.zip"_s, erro, 1)) return encerra(erro);
        // Unpacked into dwd and not into p.pacote: the archive brings its own MySQL57 folder,
        // which is the one counted and used from here on.
        if (!descompactarPasta(zip, dwd, u"Descompactando o arquivo \"MySQL57.zip\""_s, erro)) {
            return encerra(erro);
        }

        // 5. Every entry unpacked.
        logAtualizacao(u"Conta a quantidade de arquivos no diretório \"%1\"."_s.arg(zip), 1);
        const qint64 entradas = contaArquivosZip(zip);
        logAtualizacao(u"Conta a quantidade de arquivos no diretório \"%1\"."_s.arg(pacote), 1);
        qint64 contados = contaArquivosDiretorio(pacote);
        logAtualizacao(u"Compara a quantidade de arquivos que foram descompactados."_s, 1);
        setLabelSituacao(u"Verificando se todos os arquivos foram descompactados."_s);
        for (int recontagens = 0; contados != entradas; ++recontagens) {
            if (recontagens == kVerificacoes) {
                return falha(
                    u"Falha na atualização, foram realizadas 30 verificações e a quantidade de arquivos do diretório \"%1\" está incorreta."_s
                        .arg(pacote));
            }
            logAtualizacao(
                u"Quantidade de arquivos incorreta, aguardando para fazer uma nova verificação."_s,
                1);
            aguarda();
            contados = contaArquivosDiretorio(pacote);
        }
        // An equal count says nothing about names, so the entries used later are looked for by
        // name before the package is put to use.
        if (const QString condicao = condicaoDoPacoteMySQL57(m_, p); !condicao.isEmpty()) {
            return falha(condicao);
        }

        // 6. The runtime libraries.
        logAtualizacao(
            u"Verificando se o computador possui o \"vcredist_x86.exe\" instalado, se não tenta instalar."_s,
            1);
        setLabelSituacao(u"Verificando se o pacote Visual C está instalado."_s);
        if (!m_.dmUtils->verificaVisualCInstalado()) {
            setLabelSituacao(u"Instalando o pacote Visual C."_s);
            const QString codigo = m_.dmUtils->shellExecuta(pacote + u"\\vcredist_x86.exe"_s,
                                                            u"/install /silent"_s, true, SW_HIDE);
            if (!codigo.isEmpty()) return falha(codigo);
            for (int esperas = 0; m_.dmUtils->IsRunningProcess(u"vcredist_x86.exe"_s, 1);
                 ++esperas) {
                if (esperas == kVerificacoes) {
                    return falha(
                        u"Falha na atualização, foram realizadas 30 verificações e o processo de instalação do \"vcredist_x86.exe\" ainda não terminou."_s);
                }
                logAtualizacao(
                    u"O processo de instalação do \"vcredist_x86.exe\" ainda não terminou, aguardando para fazer uma nova verificação."_s,
                    1);
                aguarda();
            }
        }

        // 7. The install folder.
        logAtualizacao(
            u"Definindo o diretório de instalação do MySQL 5.7 com base na arquitetura x86 ou x64 bits do Windows."_s,
            1);
        setLabelSituacao(u"Definindo o diretório de instalação do MySQL 5.7"_s);
        logAtualizacao(
            (x64 ? u"Identificado a arquitetura x64 do Windows, foi definido o diretório de instalação do MySQL 5.7 para \"%1\"."_s
                 : u"Identificado a arquitetura x86 do Windows, foi definido o diretório de instalação do MySQL 5.7 para \"%1\"."_s)
                .arg(pastaF),
            1);
        const QString origemServidor = pacote + u"\\MySQL Server 5.7"_s;
        const QString ini = origemServidor + u"\\my.ini"_s;
        // On 64-bit Windows the package's my.ini keeps the paths it came with. On 32-bit they are
        // pointed to the folder chosen above, and this must happen before the move, since ini
        // names the file inside the package.
        if (!x64) {
            const QString servidor32 = u"C:\\Program Files\\MySQL\\MySQL Server 5.7"_s;
            const std::pair<QString, QString> chaves[] = {
                {u"basedir"_s, servidor32},
                {u"datadir"_s, servidor32 + u"\\data"_s},
                {u"secure-file-priv"_s, servidor32 + u"\\uploads"_s},
            };
            for (const auto& [chave, valor] : chaves) {
                logAtualizacao(
                    u"Alterando o valor da tag \"%1\" do arquivo \"%2\" para \"%3\"."_s.arg(
                        chave, ini, valor),
                    1);
                m_.dmUtils->setToConfig(u"mysqld"_s, chave, u'"' + valor + u'"', ini);
            }
        }

        // 8, 9. The server moved into place.
        logAtualizacao(u"Conta a quantidade de arquivos no diretório \"%1\"."_s.arg(origemServidor),
                       1);
        // Taken before the move, while the source folder still exists. It serves twice: the moved
        // folder must hold this number, and after the initialisation this number plus
        // kArquivosInicializacao.
        const qint64 doPacote = contaArquivosDiretorio(origemServidor);
        logAtualizacao(
            u"Movendo o diretório \"%1\" para o diretório \"%2\"."_s.arg(origemServidor, servidor),
            1);
        setLabelSituacao(u"Copiando os arquivos do MySQL 5.7 para o diretório."_s);
        if (!arquivos.moveFile(paraStd(origemServidor), paraStd(servidor))) {
            return falha(motivoCopia(origemServidor, servidor, false));
        }
        p.servidorMovido = true;
        logAtualizacao(u"Compara a quantidade de arquivos que foram movidos."_s, 1);
        setLabelSituacao(
            u"Verificando a quantidade de arquivos da pasta MySQL 5.7 que foram movidos."_s);
        qint64 movidos = contaArquivosDiretorio(servidor);
        for (int recontagens = 0; movidos != doPacote; ++recontagens) {
            if (recontagens == kVerificacoes) {
                return falha(
                    u"Falha na atualização, foram realizadas 30 verificações e a quantidade de arquivos movidos está diferente."_s);
            }
            logAtualizacao(
                u"A quantidade de arquivos movidos está diferente, aguardando para fazer uma nova verificação."_s,
                1);
            aguarda();
            movidos = contaArquivosDiretorio(servidor);
        }

        // 10. The client library of the suite's programs.
        const QString dll = p.dll();
        const QString dll41 = p.dll41();
        logAtualizacao(
            u"Verificando se existe o diretório \"%1\", se existir tenta renomear a dll e copiar a nova. Se não, apenas copia a nova dll."_s
                .arg(dll),
            1);
        setLabelSituacao(u"Trocando a libmySQL.dll no diretório \"%1\"."_s.arg(base));
        // Without an old library there is nothing to rename; dllRenomeada then stays false and
        // tells the undoing that no file waits under the other name.
        if (existe(dll)) {
            logAtualizacao(u"Renomeando a \"libmySQL.dll\" para \"libmySQL_mysql41.dll\"."_s, 1);
            if (!arquivos.moveFile(paraStd(dll), paraStd(dll41))) {
                return falha(motivoCopia(dll, dll41, false));
            }
            p.dllRenomeada = true;
        }
        logAtualizacao(u"Copiando a nova \"libmySQL.dll\"."_s, 1);
        const QString dllNova = pacote + u"\\libmySQL.dll"_s;
        // Set before the copy, unlike the flags for the move and the rename: a copy that fails
        // halfway can leave part of the file, and the undoing has to know about it.
        p.dllTrocada = true;
        if (!arquivos.copyFile(paraStd(dllNova), paraStd(dll), false)) {
            return falha(motivoCopia(dllNova, dll, true));
        }

        // 11. The runtime installer kept for the terminals.
        const QString requisitos = p.requisitos();
        logAtualizacao(
            u"Verificando se o diretório \"%1\" existe, se não existir tenta criar."_s.arg(
                requisitos),
            1);
        setLabelSituacao(u"Verificando o diretório \"%1\"."_s.arg(requisitos));
        if (!pastaExiste(requisitos) && !arquivos.createDirectories(paraStd(requisitos))) {
            // A plain file named requisitos also blocks the folder; existe finds it, and the text
            // then says that the name is taken.
            return falha(existe(requisitos) ? kJaExiste : kAcessoNegado);
        }
        logAtualizacao(
            u"Verificando se dentro do diretório \"%1\" existe o executável \"vcredist_x86.exe\", se não existir tenta copiar."_s
                .arg(requisitos),
            1);
        const QString vcredist = requisitos + u"\\vcredist_x86.exe"_s;
        // A copy already there is kept as it is. Neither the folder nor this file has a flag in p,
        // so alterouMaquina does not count them as changes.
        if (!existe(vcredist) && !arquivos.copyFile(paraStd(pacote + u"\\vcredist_x86.exe"_s),
                                                    paraStd(vcredist), true)) {
            return falha(motivoCopia(pacote + u"\\vcredist_x86.exe"_s, vcredist, false));
        }

        // 12, 13. The server's data files and service, made by the package.
        const QString bat = pacote + u"\\MySQ57.bat"_s;
        logAtualizacao(
            u"Executando o arquivo \"%1\" que irá criar seus arquivos e o serviço do MySQL."_s.arg(
                bat),
            1);
        setLabelSituacao(u"Inicializando os arquivos do MySQL 5.7"_s);
        if (const QString falhou = m_.dmUtils->shellExecuta(bat, QString(), false, SW_HIDE);
            !falhou.isEmpty()) {
            return falha(falhou);
        }
        // Launched, not finished: the loop below waits for the files. From here on the undoing
        // must reckon with a service and data files that the package may have made.
        p.inicializado = true;
        logAtualizacao(u"Conta a quantidade de arquivos no diretório \"%1\"."_s.arg(servidor), 1);
        // The count must match exactly: a package of 200 files is ready at 200 + 289 = 489, and
        // 488 or 490 both keep the loop waiting. A package whose server writes another number of
        // files needs the constant changed. The databases are copied only afterwards, as their
        // files could alter the count.
        for (int recontagens = 0;
             contaArquivosDiretorio(servidor) != doPacote + kArquivosInicializacao; ++recontagens) {
            if (recontagens == kVerificacoes) {
                return falha(
                    u"Falha na atualização, foram realizadas 30 verificações e o MySQL 5.7 não terminou de gerar seus arquivos."_s);
            }
            logAtualizacao(
                u"O MySQL 5.7 não terminou de gerar seus arquivos, aguardando para fazer uma nova verificação."_s,
                1);
            setLabelSituacao(
                u"Aguardando todos os arquivos de inicialização do MySQL 5.7 serem criados."_s);
            aguarda();
        }

        // 14. Every company database carried over from the data folder the
        // verification found; that folder is only read.
        const QString dados57 = servidor + u"\\data\\"_s;
        for (const TLinhaBanco& linha : cdsBanco.linhas()) {
            const QString banco = linha.DATABASE;
            const QString copia = dados57 + banco + u"_MySQL57.zip"_s;
            // gPastaData has to end in a backslash, since the name is appended directly. For a
            // database "loja" the archive is data\loja_MySQL57.zip, unpacked into data\loja. If
            // the packing fails, the || skips the unpacking, and erro is reported for whichever of
            // the two failed.
            if (!compactarPasta(gPastaData + banco, copia,
                                u"Compactando o banco de dados \"%1\""_s.arg(banco), erro) ||
                !descompactarPasta(copia, dados57 + banco,
                                   u"Descompactando o banco de dados \"%1\""_s.arg(banco), erro)) {
                return falha(erro);
            }
            if (!arquivos.deleteFile(paraStd(copia))) {
                return falha(existe(copia) ? kAcessoNegado : kArquivoNaoEncontrado);
            }
        }

        // 15. The new service, which must hold every company database
        // before the scripts run on it.
        if (!executaServicoShell(1, 30, u"MySQL57"_s, erro)) return falha(erro);
        if (!confereBancosNoServidor(erro)) {
            // Closed before the undoing starts, because that removes the service and the folder of
            // the server this connection may still be using. On success the connection is left as
            // it is.
            m_.DM->FDConnection.setConnected(false);
            return encerra(erro);
        }
        janela.setTexto(u"lblAtuMySQL57"_s, u"1/1"_s);
        return true;
    } catch (const std::exception& e) {
        // The undoing can throw as well, so it gets a try of its own. AExceptionMessage then
        // carries both reasons but none of the undoing's lines, since the call that would have
        // returned them did not finish.
        try {
            return falha(QString::fromUtf8(e.what()));
        } catch (const std::exception& desfazendo) {
            // The undoing itself failed: the errors page says so.
            AExceptionMessage =
                QString::fromUtf8(e.what()) + u"\r\n"_s + QString::fromUtf8(desfazendo.what());
            return false;
        }
    }
}
