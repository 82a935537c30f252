/*
 * Builds a throwaway certificate authority by running the openssl program as a child process, once
 * per step. In a temporary directory it writes the CA's database, serial, configuration and
 * extension files, makes two self-signed CAs, then for each server certificate a key with its
 * request and a signature over that request. The steps form one chain that stops at the first
 * failure, since a signature needs the request and the CA made before it. On success the object
 * keeps the directory and the paths into it.
 */
#include "tests/http/test_authority.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace quorin {
namespace fixtures {

namespace {

// Runs openssl with `arguments`, its output discarded; true when it succeeded.
bool openssl(const std::string& program, std::vector<std::string> arguments) {
    // execv expects the program itself as argument zero, so it goes in front of the caller's list.
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    // The pointers lead into the strings of `arguments`, which therefore must not change after
    // this loop.
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // Standard input is replaced too, so openssl reads end of file instead of waiting for a
        // terminal.
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], argv.data());
        // Reached only when execv failed; _exit does not run the exit handlers or flush the stdio
        // buffers copied from the parent.
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    // A child ended by a signal counts as failed, like a nonzero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// -nodes leaves the private key unencrypted, so no passphrase is asked for.
const char* const EcKey[] = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

std::vector<std::string> withKey(std::vector<std::string> arguments) {
    // Index 0 is the subcommand, so the key options follow it: {"req", "-x509"} becomes {"req",
    // "-newkey", "ec", ..., "-x509"}. The list must not be empty.
    arguments.insert(arguments.begin() + 1, std::begin(EcKey), std::end(EcKey));
    return arguments;
}

}  // namespace

std::unique_ptr<TestAuthority> TestAuthority::make(std::string* problem) {
    std::string program = findProgram("openssl");
    if (program.empty()) {
        *problem = "not installed: openssl";
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<TestAuthority> authority(new TestAuthority);
    authority->directory_.reset(new TemporaryDirectory("quorin-ca"));
    const TemporaryDirectory& dir = *authority->directory_;
    const std::string& d = dir.path();
    dir.writeFile("index.txt", "");
    dir.writeFile("serial", "1000\n");
    dir.writeFile("ca.cnf", "[ ca ]\ndefault_ca = test\n[ test ]\ndir = " + d + "\ndatabase = " + d +
                                "/index.txt\nnew_certs_dir = " + d + "\nserial = " + d +
                                "/serial\ndefault_md = sha256\npolicy = anything\nunique_subject = no\n"
                                "[ anything ]\ncommonName = supplied\n");
    dir.writeFile("loopback.ext", "subjectAltName = IP:127.0.0.1, IP:::ffff:127.0.0.1\nbasicConstraints = CA:FALSE\n");
    dir.writeFile("other.ext", "subjectAltName = DNS:other.test\nbasicConstraints = CA:FALSE\n");

    auto makeCa = [&](const std::string& name, const std::string& subject) {
        return openssl(program, withKey({"req", "-x509", "-keyout", d + "/" + name + ".key", "-out",
                                         d + "/" + name + ".pem", "-days", "2", "-subj", subject, "-addext",
                                         "basicConstraints=critical,CA:TRUE", "-addext",
                                         "keyUsage=critical,keyCertSign,cRLSign"}));
    };
    auto request = [&](const std::string& name, const std::string& subject) {
        return openssl(program, withKey({"req", "-keyout", d + "/" + name + ".key", "-out", d + "/" + name + ".csr",
                                         "-subj", subject}));
    };
    // An empty `start` gives two days from now, otherwise both dates are used as given, even past
    // ones. Both CAs share ca.cnf and so its database; -cert and -keyfile choose the signer.
    auto sign = [&](const std::string& ca, const std::string& name, const std::string& extensions,
                    const std::string& start, const std::string& end) {
        std::vector<std::string> arguments = {"ca", "-batch", "-config", d + "/ca.cnf", "-cert", d + "/" + ca + ".pem",
                                              "-keyfile", d + "/" + ca + ".key", "-in", d + "/" + name + ".csr",
                                              "-out", d + "/" + name + ".pem", "-extfile", d + "/" + extensions,
                                              "-notext"};
        if (start.empty()) {
            arguments.insert(arguments.end(), {"-days", "2"});
        } else {
            arguments.insert(arguments.end(), {"-startdate", start, "-enddate", end});
        }
        return openssl(program, arguments);
    };
    bool ok = makeCa("ca", "/CN=Quorin Test CA") && makeCa("stranger", "/CN=Nobody Trusts This CA") &&
              request("loopback", "/CN=127.0.0.1") && sign("ca", "loopback", "loopback.ext", "", "") &&
              request("other", "/CN=other.test") && sign("ca", "other", "other.ext", "", "") &&
              request("expired", "/CN=127.0.0.1") &&
              sign("ca", "expired", "loopback.ext", "20200101000000Z", "20200102000000Z") &&
              request("untrusted", "/CN=127.0.0.1") && sign("stranger", "untrusted", "loopback.ext", "", "");
    if (!ok) {
        *problem = "openssl could not make the test certificates";
        return nullptr;
    }
    authority->caFile_ = d + "/ca.pem";
    auto pair = [&](const std::string& name) { return ServerCertificate{d + "/" + name + ".pem", d + "/" + name + ".key"}; };
    authority->loopback_ = pair("loopback");
    authority->otherHost_ = pair("other");
    authority->expired_ = pair("expired");
    authority->untrusted_ = pair("untrusted");
    // nginx's worker runs unprivileged when started as root: the keys must be readable to it.
    for (const char* name : {"loopback.key", "other.key", "expired.key", "untrusted.key"}) {
        chmod((d + "/" + name).c_str(), 0644);
    }
    return authority;
}

}  // namespace fixtures
}  // namespace quorin
