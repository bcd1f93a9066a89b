#include "common/sentinela_banco.h"

#include <mysql.h>

namespace {

// A login to the server with short time limits; null when the server did not
// answer. `respondeu` tells whether it answered at all: a refused login (a
// server error, not one of the client library) is an answer too.
MYSQL* entra(const TEnderecoBanco& e, bool& respondeu) {
    respondeu = false;
    MYSQL* m = mysql_init(nullptr);
    if (!m) return nullptr;
    const unsigned limite = static_cast<unsigned>(e.tempoLimite);
    mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &limite);
    mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &limite);
    mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &limite);
    const bool local =
        e.servidor.isEmpty() || e.servidor.compare(u"localhost", Qt::CaseInsensitive) == 0;
    if (!local) aplicaTLS(m, e.tls);
    const QByteArray servidor = local ? QByteArray("localhost") : e.servidor.toUtf8();
    const QByteArray usuario = e.usuario.toUtf8();
    const QByteArray senha = e.senha.toUtf8();
    const QByteArray socket = e.socket.toUtf8();
    if (mysql_real_connect(m, servidor.constData(), usuario.constData(), senha.constData(), nullptr,
                           static_cast<unsigned>(e.porta),
                           local && !socket.isEmpty() ? socket.constData() : nullptr, 0)) {
        respondeu = true;
        return m;
    }
    const unsigned erro = mysql_errno(m);
    respondeu = erro > 0 && erro < 2000;
    mysql_close(m);
    return nullptr;
}

}  // namespace

TSentinelaBanco::~TSentinelaBanco() {
    {
        std::lock_guard trava(mutex_);
        parar_ = true;
        armada_ = false;
    }
    mudou_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TSentinelaBanco::arma(const TEnderecoBanco& endereco) {
    {
        std::lock_guard trava(mutex_);
        if (armada_) return;
        endereco_ = endereco;
        armada_ = true;
        ++geracao_;
        ultimaResposta_.store(0);
        if (!thread_.joinable()) thread_ = std::thread([this] { laco(); });
    }
    mudou_.notify_all();
}

void TSentinelaBanco::desarma() {
    {
        std::lock_guard trava(mutex_);
        armada_ = false;
    }
    mudou_.notify_all();
}

bool TSentinelaBanco::armada() const {
    std::lock_guard trava(mutex_);
    return armada_;
}

TSentinelaBanco::Relogio::time_point TSentinelaBanco::ultimaResposta() const {
    return Relogio::time_point(Relogio::duration(ultimaResposta_.load()));
}

void TSentinelaBanco::laco() {
    MYSQL* m = nullptr;
    unsigned geracaoDaConexao = 0;
    std::unique_lock trava(mutex_);
    for (;;) {
        mudou_.wait(trava, [this] { return parar_ || armada_; });
        if (parar_) break;
        const TEnderecoBanco endereco = endereco_;
        const unsigned geracao = geracao_;
        trava.unlock();
        if (m && geracaoDaConexao != geracao) {
            mysql_close(m);
            m = nullptr;
        }
        bool respondeu = false;
        if (!m) {
            m = entra(endereco, respondeu);
            geracaoDaConexao = geracao;
        } else if (mysql_ping(m) == 0) {
            respondeu = true;
        } else {
            respondeu = mysql_errno(m) > 0 && mysql_errno(m) < 2000;
            mysql_close(m);
            m = nullptr;
        }
        trava.lock();
        if (respondeu && geracao == geracao_) {
            ultimaResposta_.store(Relogio::now().time_since_epoch().count());
        }
        mudou_.wait_for(trava, endereco.intervalo,
                        [this, geracao] { return parar_ || !armada_ || geracao != geracao_; });
        if (!armada_ && m) {
            // The second login goes with the statement it watched.
            trava.unlock();
            mysql_close(m);
            m = nullptr;
            trava.lock();
        }
    }
    trava.unlock();
    if (m) mysql_close(m);
}
