#pragma once

#include <QString>
#include <exception>
#include <string>

// An error raised by the platform or a module, with the message the user and
// the log see.
class EErro : public std::exception {
public:
    explicit EErro(QString mensagem)
        : mensagem_(std::move(mensagem)), utf8_(mensagem_.toStdString()) {}
    const QString& mensagem() const { return mensagem_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString mensagem_;
    std::string utf8_;
};
