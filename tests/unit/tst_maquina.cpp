// The emulated Windows computer: discovery, paths, files, facts, registry,
// services, processes and shell execution, on real folders and processes.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <atomic>
#include <latch>
#include <thread>

#include "ambiente.h"
#include "common/caminhos.h"
#include "platform/named_lock.h"
#include "platform/platform.h"

using namespace Qt::StringLiterals;

namespace {

// Creates missing folders first. A failed QVERIFY in here leaves this helper, not the test that
// called it, and the destructor closes the file, so the content is on disk when the call returns.
void escreve(const QString& caminho, const QByteArray& conteudo) {
    QDir().mkpath(QFileInfo(caminho).path());
    QFile f(caminho);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(conteudo);
}

// Polls a condition every 20 ms, up to 500 times with the default of 10 seconds, and returns as
// soon as it holds. It is meant for states that change in another process.
template <typename Condicao>
bool espera(Condicao c, int ms = 10000) {
    for (int i = 0; i < ms / 20; ++i) {
        if (c()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look after the final sleep; with a limit under 20 ms this is the only check.
    return c();
}

}  // namespace

// Runs the platform layer against a temporary folder that stands for a Windows computer, and
// partly against real processes of the host. Facts come from the text given in the options, drive
// C: is a folder, and services and registry keys are files and folders beside it. The tests use
// Windows paths and names on one side and look at the host's files on the other. Where a process
// has to start or end, they poll until the state is reached, since a request returns before the
// change is complete.
class TstMaquina : public QObject {
    Q_OBJECT

private slots:
    void descobertaPeloCaminhoDoExecutavel() {
        QTemporaryDir d;
        escreve(d.path() + u"/m/machine.ini"_s, "[system]\n");
        escreve(d.path() + u"/m/drive_c/Nortavo/Atualizador.exe"_s, "x");
        // The machine is found from the program's own path: the folder above drive_c must hold
        // machine.ini.
        const auto m =
            plat::Machine::discover(paraStd(d.path() + u"/m/drive_c/Nortavo/Atualizador.exe"_s));
        QVERIFY(m.valid());
        QCOMPARE(deStd(m.windowsPathOf(m.driveC() / "Nortavo" / "Atualizador.exe")),
                 u"C:\\Nortavo\\Atualizador.exe"_s);

        // A drive_c whose parent has no machine.ini is no machine; outside, the path is Z:.
        escreve(d.path() + u"/solto/drive_c/Nortavo/Atualizador.exe"_s, "x");
        const auto fora = plat::Machine::discover(
            paraStd(d.path() + u"/solto/drive_c/Nortavo/Atualizador.exe"_s));
        QVERIFY(!fora.valid());
        QVERIFY(deStd(fora.windowsPathOf(paraStd(d.path() + u"/x.exe"_s))).startsWith(u"Z:\\"_s));
        // Without a machine there is no drive C: to map, so the conversion to a host path gives
        // nothing.
        QVERIFY(!fora.hostPath("C:\\Nortavo"));
    }

    void caminhosSemDiferencaDeCaixaERedirecionamento() {
        Ambiente a;
        QDir(a.raiz()).mkpath(u"drive_c/Windows/SysWOW64"_s);
        QDir(a.raiz()).mkpath(u"drive_c/Windows/System32"_s);
        // The folder that exists is found whatever the case, giving "Nortavo", while the parts
        // that do not exist yet keep the caller's spelling, as "novo" and "Arq.TXT" do.
        QCOMPARE(a.host(u"c:\\NORTAVO\\novo\\Arq.TXT"_s),
                 a.raiz() + u"/drive_c/Nortavo/novo/Arq.TXT"_s);
        // Forward slashes are accepted, and "." and ".." are resolved before the lookup.
        QCOMPARE(a.host(u"C:/nortavo/../NORTAVO/./x"_s), a.raiz() + u"/drive_c/Nortavo/x"_s);
        // The updater counts as a 32-bit program, so on 64-bit Windows its System32 is really
        // SysWOW64. Files placed in the host's System32 folder would not be found under this path.
        QCOMPARE(a.host(u"C:\\WINDOWS\\system32\\net.exe"_s),
                 a.raiz() + u"/drive_c/Windows/SysWOW64/net.exe"_s);
        // A drive that the machine lacks gives an empty path.
        QCOMPARE(a.host(u"D:\\dados"_s), QString());

        Ambiente::Opcoes o;
        o.fatos = u"[system]\nwindows64=0\n"_s;
        Ambiente trintaEDois(o);
        QDir(trintaEDois.raiz()).mkpath(u"drive_c/Windows/System32"_s);
        // With windows64=0 there is no redirection and System32 is itself.
        QCOMPARE(trintaEDois.host(u"C:\\Windows\\System32\\x.dll"_s),
                 trintaEDois.raiz() + u"/drive_c/Windows/System32/x.dll"_s);
    }

    void arquivosEPesquisa() {
        Ambiente a;
        const auto& fs = a.plataforma->files;
        a.escreve(u"C:\\Nortavo\\A.EXE"_s, "1");
        a.escreve(u"C:\\Nortavo\\b.exe"_s, "22");
        a.escreve(u"C:\\Nortavo\\c.dll"_s, "3");
        QDir().mkpath(a.host(u"C:\\Nortavo\\pasta.exe"_s));
        QFile::setPermissions(a.host(u"C:\\Nortavo\\b.exe"_s), QFileDevice::ReadOwner);

        auto achados = fs.find("C:\\nortavo\\*.exe");
        // The order of the search results is not relied on. Sorted by name, capitals come first:
        // A.EXE, b.exe, pasta.exe.
        std::sort(achados.begin(), achados.end(), [](auto& x, auto& y) { return x.name < y.name; });
        QCOMPARE(achados.size(), size_t(3));
        QCOMPARE(achados[0].name, std::string("A.EXE"));
        QCOMPARE(achados[1].attributes & plat::kAttrReadOnly, plat::kAttrReadOnly);
        QCOMPARE(achados[1].size, 2);
        // The pattern also matches the folder, since a search goes by name alone; callers that
        // want files must look at the attribute.
        QCOMPARE(achados[2].attributes & plat::kAttrDirectory, plat::kAttrDirectory);
        QVERIFY(std::chrono::system_clock::now() - achados[0].modified < std::chrono::minutes(5));

        QVERIFY(!fs.moveFile("C:\\Nortavo\\A.EXE", "C:\\Nortavo\\c.dll"));  // never replaces
        QCOMPARE(a.le(u"C:\\Nortavo\\c.dll"_s), QByteArray("3"));
        QVERIFY(fs.moveFile("C:\\Nortavo\\A.EXE", "C:\\Nortavo\\A_deletar.exe"));
        // On the host, deleting depends on the folder's permissions and not on the file's, so the
        // Windows refusal has to be made by the platform layer.
        QVERIFY(!fs.deleteFile("C:\\Nortavo\\b.exe"));  // read-only
        // The last argument asks to fail if the target exists: the first copy creates d.dll and
        // the second, identical call is refused.
        QVERIFY(fs.copyFile("C:\\Nortavo\\c.dll", "C:\\Nortavo\\d.dll", true));
        QVERIFY(!fs.copyFile("C:\\Nortavo\\c.dll", "C:\\Nortavo\\d.dll", true));
    }

    void fatosDaMaquina() {
        Ambiente::Opcoes o;
        o.fatos =
            u"[system]\ncomputer_name=SRV01\nfree_bytes_c=4000000000\nadmin=0\ninternet=0\nlocale=en_US\nansi_codepage=65001\n"_s;
        Ambiente a(o);
        const auto& s = a.plataforma->system;
        QCOMPARE(s.computerName(), std::string("SRV01"));
        QVERIFY(!s.isAdmin());
        QVERIFY(!s.internetConnected());
        QVERIFY(s.isWow64());
        QCOMPARE(s.regional().shortDate, std::string("M/d/yyyy"));
        QCOMPARE(s.ansiCodePage(), 65001);
        QCOMPARE(a.plataforma->files.freeBytesC(), 4000000000LL);

        Ambiente padrao;  // missing keys give the host's values
        const auto nome = padrao.plataforma->system.computerName();
        // When it is not set, the name comes from the host, cut to the 15 characters that Windows
        // allows and put in capitals.
        QVERIFY(!nome.empty() && nome.size() <= 15);
        QCOMPARE(QString::fromStdString(nome), QString::fromStdString(nome).toUpper());
        // Without facts the machine is a Brazilian one: code page 1252 and a decimal comma.
        QCOMPARE(padrao.plataforma->system.ansiCodePage(), 1252);
        QCOMPARE(padrao.plataforma->system.regional().decimalSeparator, std::string(","));
        QVERIFY(padrao.plataforma->files.freeBytesC() > 0);
    }

    void registro() {
        Ambiente::Opcoes o;
        o.fatos = u"[system]\nadmin=0\n"_s;
        Ambiente a(o);
        const auto& r = a.plataforma->registry;
        QVERIFY(!r.keyExists("HKEY_LOCAL_MACHINE",
                             "SYSTEM\\CurrentControlSet\\Services\\NortavoIFood"));
        // The key under Services has no storage of its own; it appears because a service file of
        // that name exists.
        escreve(a.raiz() + u"/services/NortavoIFood.ini"_s, "[service]\nstart=sleep 1\n");
        // Case and a leading backslash make no difference to a key.
        QVERIFY(r.keyExists("HKEY_LOCAL_MACHINE",
                            "\\system\\currentcontrolset\\services\\nortavoifood"));
        QVERIFY(r.canOpen("HKEY_LOCAL_MACHINE", "SYSTEM\\CurrentControlSet\\Services\\NortavoIFood",
                          false));
        // The last argument asks for write access, which is refused here because admin=0, while
        // reading the same key is allowed.
        QVERIFY(!r.canOpen("HKEY_LOCAL_MACHINE",
                           "SYSTEM\\CurrentControlSet\\Services\\NortavoIFood", true));
        // Other keys are plain folders under registry, one level for each part of the key.
        QDir().mkpath(a.raiz() + u"/registry/HKEY_LOCAL_MACHINE/SOFTWARE/Classes"_s);
        QVERIFY(r.keyExists("HKEY_LOCAL_MACHINE", "Software\\CLASSES"));
        QVERIFY(!r.keyExists("HKEY_LOCAL_MACHINE", "Software\\Outra"));
    }

    // A real service: its process lives while it runs, `ready` decides when
    // start pending ends, and a stop without a stop command sends SIGTERM.
    void servicoDaMaquina() {
        Ambiente a;
        plat::MachineServices s(a.maquina);
        QCOMPARE(s.state("NaoExiste"), int(plat::kServiceMissing));
        QVERIFY(!s.requestStart("NaoExiste"));
        // `exec` replaces the shell by sleep, so the recorded process id is that of sleep itself
        // and a signal reaches it directly. The file tested by `ready` does not exist yet, which
        // holds the service in start pending.
        escreve(a.raiz() + u"/services/Teste.ini"_s,
                "[service]\nstart=exec sleep 60\nready=test -f \"$MACHINE/pronto\"\n");
        QCOMPARE(s.state("teste"), int(plat::kServiceStopped));
        // A stop is refused while the service is not running, and below a second start is refused
        // while the first is pending.
        QVERIFY(!s.requestStop("Teste"));
        QVERIFY(s.requestStart("TESTE"));
        QCOMPARE(s.state("Teste"), int(plat::kServiceStartPending));
        QVERIFY(!s.requestStart("Teste"));
        // Creating this file makes the `ready` command succeed, so the next state query gives
        // running.
        escreve(a.raiz() + u"/pronto"_s, "");
        QCOMPARE(s.state("Teste"), int(plat::kServiceRunning));
        QVERIFY(QFile::exists(a.raiz() + u"/run/Teste.pid"_s));
        QVERIFY(s.requestStop("Teste"));
        // The request only sends the signal; the stopped state comes when the process has ended,
        // and by then its pid file must be gone.
        QVERIFY(espera([&] { return s.state("Teste") == plat::kServiceStopped; }));
        QVERIFY(!QFile::exists(a.raiz() + u"/run/Teste.pid"_s));
    }

    // A pending service reports progress by a rising check point; a stop
    // the service refuses leaves it running again; a service that is gone
    // is stopped with no progress to report.
    void servicoPendenteInformaProgresso() {
        Ambiente a;
        plat::MachineServices s(a.maquina);
        // The command `false` never succeeds, so this service stays in start pending for as long
        // as the test needs.
        escreve(a.raiz() + u"/services/Lento.ini"_s,
                "[service]\nstart=exec sleep 60\nready=false\n");
        QVERIFY(s.requestStart("Lento"));
        const auto primeiro = s.query("Lento");
        QCOMPARE(primeiro.state, int(plat::kServiceStartPending));
        QVERIFY(primeiro.checkPoint >= 1);
        QVERIFY(primeiro.waitHintMs > 0);
        // A caller that waits can tell a slow start from a stuck one by the check point going up
        // between two queries.
        QVERIFY(espera([&] { return s.query("Lento").checkPoint > primeiro.checkPoint; }));
        QVERIFY(s.requestStop("Lento"));
        QVERIFY(espera([&] { return s.state("Lento") == plat::kServiceStopped; }));
        QCOMPARE(s.query("Lento").checkPoint, 0u);

        // With no `ready` command the service runs at once, and its stop command fails, which
        // stands for a service that refuses to stop.
        escreve(a.raiz() + u"/services/Teimoso.ini"_s,
                "[service]\nstart=exec sleep 60\nstop=exit 1\n");
        QVERIFY(s.requestStart("Teimoso"));
        QCOMPARE(s.state("Teimoso"), int(plat::kServiceRunning));
        QVERIFY(s.requestStop("Teimoso"));
        QVERIFY(espera([&] { return s.state("Teimoso") == plat::kServiceRunning; }));
        QFile pid(a.raiz() + u"/run/Teimoso.pid"_s);
        QVERIFY(pid.open(QIODevice::ReadOnly));
        // The stop command cannot end this process, so it is killed through its pid file. The
        // service must then be seen as stopped, although nobody's request ended it.
        QVERIFY(::kill(pid.readAll().trimmed().toInt(), SIGKILL) == 0);
        QVERIFY(espera([&] { return s.state("Teimoso") == plat::kServiceStopped; }));
    }

    // A rename and a file created at its target at the same moment: one of
    // the two gets the name, and neither replaces the other.
    void renomearNuncaSubstituiOQueApareceu() {
        Ambiente a;
        const auto& fs = a.plataforma->files;
        // The host path is worked out once, before the race, because the other thread calls the
        // system directly and not through the platform layer.
        const QByteArray alvo = a.host(u"C:\\Nortavo\\alvo.txt"_s).toLocal8Bit();
        for (int i = 0; i < 3000; ++i) {
            // Each round starts with the source present and the target absent.
            a.escreve(u"C:\\Nortavo\\origem.txt"_s, "origem");
            QFile::remove(QString::fromLocal8Bit(alvo));
            std::atomic<bool> criou{false};
            // Both threads wait here for each other, so the time needed to start a thread does not
            // decide who comes first.
            std::latch largada(2);
            // `i` is captured by value; the rest is shared by reference and stays alive until the
            // join.
            std::thread outro([&, i] {
                largada.arrive_and_wait();
                // A different moment each time, so that the creation falls
                // between the rename's look at the target and its move.
                const auto ate =
                    std::chrono::steady_clock::now() + std::chrono::microseconds(i % 300);
                // Busy waiting, since a sleep is too coarse for delays of 0 to 299 microseconds.
                // Over 3000 rounds each delay is tried ten times.
                while (std::chrono::steady_clock::now() < ate) {
                }
                // O_EXCL makes the creation fail if the name is already taken, so this thread
                // cannot overwrite a file that the rename has just put there.
                const int fd = ::open(alvo.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd >= 0) {
                    criou = ::write(fd, "outro", 5) == 5;
                    ::close(fd);
                }
            });
            largada.arrive_and_wait();
            const bool movido = fs.moveFile("C:\\Nortavo\\origem.txt", "C:\\Nortavo\\alvo.txt");
            // The result of the other thread is final only after the join.
            outro.join();
            // Both succeeding would mean that the rename replaced the new file.
            QVERIFY2(!(movido && criou), qPrintable(u"tentativa %1"_s.arg(i)));
            // This also catches the case where neither got the name: `movido` is then false and
            // the content expected is "outro".
            QCOMPARE(a.le(u"C:\\Nortavo\\alvo.txt"_s),
                     movido ? QByteArray("origem") : QByteArray("outro"));
        }

        // Folders are never put over one another either.
        QDir().mkpath(a.host(u"C:\\Nortavo\\pastaA\\dentro"_s));
        // The target folder is left empty on purpose: a plain POSIX rename would silently replace
        // an empty folder, and Windows does not.
        QDir().mkpath(a.host(u"C:\\Nortavo\\pastaB"_s));
        QVERIFY(!fs.moveFile("C:\\Nortavo\\pastaA", "C:\\Nortavo\\pastaB"));
        QVERIFY(a.existe(u"C:\\Nortavo\\pastaA\\dentro"_s));
        QVERIFY(fs.moveFile("C:\\Nortavo\\pastaA", "C:\\Nortavo\\pastaC"));
        QVERIFY(a.existe(u"C:\\Nortavo\\pastaC\\dentro"_s));
        QVERIFY(!fs.moveFile("C:\\Nortavo\\naoExiste.txt", "C:\\Nortavo\\outro.txt"));
    }

    // Windows does not delete the program of a running process, whoever asks.
    void programaEmExecucaoNaoEApagado() {
        Ambiente a;
        auto& sh = a.plataforma->shell;
        const QString programa = a.host(u"C:\\Nortavo\\Servico.exe"_s);
        // A copy of sleep serves as the program, so that the running process really has its
        // executable inside drive C:.
        QVERIFY(QFile::copy(u"/bin/sleep"_s, programa));
        QProcess p;
        p.start(programa, {u"600"_s});
        QVERIFY(p.waitForStarted());
        // Not even /f removes the program while it runs, and the file functions below must refuse
        // in the same way.
        sh.execute("cmd.exe", "/c del /f C:\\Nortavo\\Servico.exe", 0);
        QVERIFY(a.existe(u"C:\\Nortavo\\Servico.exe"_s));
        QVERIFY(!a.plataforma->files.deleteFile("C:\\Nortavo\\Servico.exe"));
        QVERIFY(a.existe(u"C:\\Nortavo\\Servico.exe"_s));
        p.kill();
        // Waiting makes sure that the process has gone; the same command without /f then deletes
        // the file.
        QVERIFY(p.waitForFinished(5000));
        sh.execute("cmd.exe", "/c del C:\\Nortavo\\Servico.exe", 0);
        QVERIFY(!a.existe(u"C:\\Nortavo\\Servico.exe"_s));
    }

    // The named lock is held by one holder at a time and freed with it.
    void travaNomeada() {
        Ambiente a;
        {
            const plat::NamedLock primeira(a.maquina, "Atualizador");
            QVERIFY(primeira.acquired());
            // This temporary object asks for the same name and is refused even within one process.
            // It ends with the statement, and its end must not free the lock held by `primeira`.
            QVERIFY(!plat::NamedLock(a.maquina, "Atualizador").acquired());
            QVERIFY(plat::NamedLock(a.maquina, "Outro").acquired());
        }
        // `primeira` went out of scope at the closing brace, so the name is free again.
        QVERIFY(plat::NamedLock(a.maquina, "Atualizador").acquired());
    }

    void processosDoHost() {
        QProcess p;
        // `exec -a` runs sleep under the name Nortavo.exe and keeps the process id of bash. The
        // list must therefore take the name from the command line and not from the program file.
        p.start(u"bash"_s, {u"-c"_s, u"exec -a Nortavo.exe sleep 600"_s});
        QVERIFY(p.waitForStarted());
        plat::HostProcesses h;
        // Bash may not have replaced itself yet when the start is reported, so the list is taken
        // again until the new name appears.
        QVERIFY(espera([&] {
            const auto lista = h.snapshot();
            return std::any_of(lista.begin(), lista.end(), [&](auto& e) {
                return e.exeName == "Nortavo.exe" && e.pid == static_cast<int>(p.processId());
            });
        }));
        QVERIFY(h.terminate(static_cast<int>(p.processId())));
        QVERIFY(p.waitForFinished(5000));
        // Qt reports a process ended by a signal as a crash, which tells this from sleep finishing
        // by itself.
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    }

    void execucaoPeloShell() {
        Ambiente a;
        auto& sh = a.plataforma->shell;
        // The results follow ShellExecute: above 32 means started, 2 is a file not found, and 31
        // is a file type with no program to open it.
        QCOMPARE(sh.execute("C:\\Nortavo\\NaoExiste.exe", "", 1), 2);
        a.escreve(u"C:\\Nortavo\\dados.txt"_s, "x");
        QCOMPARE(sh.execute("C:\\Nortavo\\dados.txt", "", 1), 31);
        // The body is host shell script despite the .bat name. The quoted argument must arrive as
        // a single "um dois", without its quotes.
        a.escreve(u"C:\\Nortavo\\tarefa.bat"_s, "echo \"$1\" > \"$MACHINE/saida.txt\"\n");
        QVERIFY(sh.execute("C:\\Nortavo\\tarefa.bat", "\"um dois\"", 0) > 32);
        // The call returns when the batch file has started, so the output has to be waited for.
        QVERIFY(espera([&] { return QFile(a.raiz() + u"/saida.txt"_s).size() > 0; }));
        QFile saida(a.raiz() + u"/saida.txt"_s);
        QVERIFY(saida.open(QIODevice::ReadOnly));
        QCOMPARE(saida.readAll(), QByteArray("um dois\n"));

        a.servicosFalsos.instala("MySQL57", plat::kServiceStopped);
        QVERIFY(sh.execute("net.exe", "start MySQL57", 0) > 32);
        // The program is recognised whatever its folder or case. The service was not installed,
        // yet the result is above 32: it tells that net.exe started, not that the service obeyed.
        QVERIFY(sh.execute("C:\\Windows\\System32\\NET.EXE", "stop MonNortavoSVC", 0) > 32);
        QCOMPARE(a.servicosFalsos.pedidos,
                 (std::vector<std::string>{"start MySQL57", "stop MonNortavoSVC"}));

        QVERIFY(sh.execute("cmd.exe", "/k shutdown -s", 0) > 32);
        // The shutdown is only recorded as a marker file; the host keeps running.
        QVERIFY(QFile::exists(a.raiz() + u"/run/shutdown-requested"_s));
        a.escreve(u"C:\\Nortavo\\velho.dll"_s, "x");
        QFile::setPermissions(a.host(u"C:\\Nortavo\\velho.dll"_s), QFileDevice::ReadOwner);
        // Without /f a read-only file stays, and with it the file goes. The checks follow at once,
        // with no polling, so a delete must be complete when the call returns.
        sh.execute("cmd.exe", "/c del C:\\Nortavo\\velho.dll", 0);
        QVERIFY(a.existe(u"C:\\Nortavo\\velho.dll"_s));
        sh.execute("cmd.exe", "/c del /f C:\\Nortavo\\velho.dll", 0);
        QVERIFY(!a.existe(u"C:\\Nortavo\\velho.dll"_s));
    }
};

QTEST_GUILESS_MAIN(TstMaquina)
#include "tst_maquina.moc"
