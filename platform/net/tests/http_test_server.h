// Starts tests/data/net/http_test_server.py on 127.0.0.1 with a port the
// system picks, and stops it when the object goes. With a certificate and
// key it serves https. Also makes self-signed certificates with openssl.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test_paths.h"

extern char** environ;

namespace net_test {

class TTestServer {
 public:
  explicit TTestServer(const std::string& CertFile = "", const std::string& KeyFile = "") {
    std::string script = ::test_support::TestDataDir() + "/net/http_test_server.py";
    std::vector<std::string> args = {"python3", script};
    if (!CertFile.empty()) {
      args.push_back(CertFile);
      args.push_back(KeyFile);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    if (posix_spawnp(&Pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) Pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    FILE* out = fdopen(fds[0], "r");
    if (out && fscanf(out, "PORT %d", &Port_) != 1) Port_ = 0;
    if (out) fclose(out);
  }
  ~TTestServer() {
    if (Pid_ > 0) {
      kill(Pid_, SIGKILL);
      int status = 0;
      waitpid(Pid_, &status, 0);
    }
  }
  TTestServer(const TTestServer&) = delete;
  TTestServer& operator=(const TTestServer&) = delete;

  bool Running() const { return Port_ > 0; }
  int Port() const { return Port_; }
  std::string Url(const std::string& Path, const std::string& Scheme = "http",
                  const std::string& Host = "127.0.0.1") const {
    return Scheme + "://" + Host + ":" + std::to_string(Port_) + Path;
  }

 private:
  pid_t Pid_ = -1;
  int Port_ = 0;
};

// A self-signed certificate for Name (also its subject alternative name)
// into Folder/<Stem>.pem and Folder/<Stem>.key; true on success.
inline bool MakeSelfSignedCertificate(const std::string& Folder, const std::string& Stem, const std::string& Name) {
  std::string san = Name == "127.0.0.1" ? "IP:127.0.0.1" : "DNS:" + Name;
  std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=" + Name +
                    "' -addext 'subjectAltName=" + san + "' -keyout '" + Folder + "/" + Stem + ".key' -out '" +
                    Folder + "/" + Stem + ".pem' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// A test certificate authority (Folder/<Stem>-ca.pem, its key beside) and a
// certificate for 127.0.0.1 that it signed (Folder/<Stem>.pem and .key),
// valid from Start to End (openssl's YYYYMMDDHHMMSSZ), or for two days from
// now when both are empty: so a certificate that is trusted through its
// authority can still be out of date. True on success.
inline bool MakeDatedCertificate(const std::string& Folder, const std::string& Stem, const std::string& Start,
                                 const std::string& End) {
  const std::string base = Folder + "/" + Stem, db = base + "-ca.db";
  const std::string dates = Start.empty() ? "-days 2" : "-startdate " + Start + " -enddate " + End;
  const std::string script =
      "set -e\n"
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj '/CN=Test CA " + Stem + "'"
      " -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign'"
      " -keyout '" + base + "-ca.key' -out '" + base + "-ca.pem'\n"
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=127.0.0.1' -keyout '" + base + ".key' -out '" + base +
      ".csr'\n"
      "mkdir -p '" + db + "'\n"
      ": > '" + db + "/index.txt'\n"
      "echo 01 > '" + db + "/serial'\n"
      "printf '[ca]\\ndefault_ca = test\\n[test]\\ndatabase = %s/index.txt\\nnew_certs_dir = %s\\n"
      "serial = %s/serial\\ndefault_md = sha256\\npolicy = any\\n[any]\\ncommonName = supplied\\n"
      "[leaf]\\nsubjectAltName = IP:127.0.0.1\\nbasicConstraints = CA:FALSE\\n' '" + db + "' '" + db +
      "' '" + db + "' > '" + db + "/ca.cnf'\n"
      "openssl ca -batch -notext -config '" + db + "/ca.cnf' -extensions leaf -cert '" + base +
      "-ca.pem' -keyfile '" + base + "-ca.key' " + dates + " -in '" + base + ".csr' -out '" + base + ".pem'\n";
  return std::system(("bash <<'XYLEOF' >/dev/null 2>&1\n" + script + "XYLEOF\n").c_str()) == 0;
}

// Byte I of the test server's bodies.
inline uint8_t PatternByte(uint64_t I) { return uint8_t(((I % 65536) * 7 + 3) & 255); }

inline bool MatchesPattern(const uint8_t* Data, size_t Count) {
  for (size_t i = 0; i < Count; ++i)
    if (Data[i] != PatternByte(i)) return false;
  return true;
}

}  // namespace net_test
