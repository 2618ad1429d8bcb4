// A simulated GSM modem on the master side of a pseudo-terminal.
//
// The code under test opens slavePath() as its modem line. The modem speaks
// standard AT commands in text mode: AT, ATE0/ATE=0/ATE1, AT+CPIN? and
// AT+CPIN="<pin>", AT+CREG?, AT+CSQ, AT+CGMI, AT+CMGF, AT+CSDH, AT+CSMP,
// AT+CMGS with its "> " prompt (the text ends with Ctrl-Z, ESC cancels it),
// AT+CMGL, ATA (CONNECT when a call is ringing, else NO CARRIER), ATH/ATH0,
// (ESC outside a message entry is ignored)
// and in data mode "+++" back to command mode. Answers are "\r\n<line>\r\n"
// lines ending with "\r\nOK\r\n" or "\r\nERROR\r\n". Echo starts off.
//
// Faults on request make it misbehave. An incoming call (call()) rings at
// once and every 2 s of the modem's clock until it is answered.
//
// Wired to the board's reset line (watchResetPin()), a low pulse on PIO B
// pin 10 power-cycles it: a data call in progress ends, an open message
// entry is dropped with the command line half received, and it starts again
// in command mode; its settings (echo, text mode, PIN state, faults) stand
// as stored, and a call still ringing goes on ringing.
//
// The modem answers in the caller's thread through settle() (in-process
// tests call it from the fake clock's waits, so answers are on the line
// when the code looks) or in a background thread (start()/stop()) for a
// program run as a process. All members may be called from any thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gsmmodem {

struct Faults {
  bool silence = false;          // reads and records everything, answers nothing
  bool noAnswer = false;         // commands get no answer; calls still ring
  bool error = false;            // every command answered "ERROR"
  bool ringInAnswer = false;     // a "RING" line in the middle of every answer
  bool echo = false;             // echoes what it receives whatever ATE said
  bool longLine = false;         // every answer is a long line without CR
  bool noPrompt = false;         // AT+CMGS gets no "> " prompt
  bool silentAfterText = false;  // takes a message (Ctrl-Z) and never confirms it
  // This command line (any case, e.g. "AT+CSQ") gets no answer, the next
  // `muteTimes` times it arrives (-1: every time); faults() tells how many
  // are left.
  std::string mute;
  int muteTimes = -1;
};

struct Message {
  std::string number;
  std::string text;
  bool confirmed = false;  // "+CMGS: n" and "OK" were sent back
};

class SimModem {
 public:
  // Opens the pseudo-terminal; throws std::runtime_error when it cannot.
  SimModem();
  ~SimModem();
  SimModem(const SimModem&) = delete;
  SimModem& operator=(const SimModem&) = delete;

  const std::string& slavePath() const { return slavePath_; }

  // What it answers.
  void setManufacturer(const std::string& text);  // AT+CGMI (default "GSM MODEM")
  void setPin(const std::string& pin);            // SIM locked until this PIN ("" unlocked)
  void setRegistration(const std::string& value); // AT+CREG? (default "0,1")
  void setSignal(const std::string& value);       // AT+CSQ (default "15,99")
  void setFaults(const Faults& faults);
  Faults faults() const;
  // The modem's clock for its rings, in microseconds (default: monotonic).
  void setClock(std::function<uint64_t()> micros);

  // An incoming data call; `connects` false: ATA gets NO CARRIER.
  void call(bool connects = true);

  // The file that stands for the board's memory device (opened when first
  // needed, so it may appear later): the reset pulse's low level is the pin's
  // bit in PIO B's clear-output register, which the modem takes as a power
  // cycle and clears again, so that each pulse counts once. A pulse is seen
  // before any byte read after it: what the code under test writes after
  // its pulse reaches the restarted modem.
  void watchResetPin(const std::string& memPath);
  int resets() const;  // power cycles taken

  // Reads what has arrived and answers it, and rings when a ring is due.
  void settle();
  // Waits (up to `timeoutSeconds`) until the modem has taken every byte
  // written to its line before the call, by any process (one killed since
  // included): a marker byte (NUL, which no AT dialogue carries) goes down
  // the line behind them and is waited for; it is neither recorded nor
  // answered. True when it arrived.
  bool flush(int timeoutSeconds = 30);
  void start();
  void stop();

  // What arrived.
  std::vector<std::string> commands() const;  // command lines, as received
  std::vector<Message> messages() const;
  std::string dataReceived() const;           // bytes received in data mode
  bool connected() const;
  bool textEntry() const;                      // between the "> " prompt and Ctrl-Z or ESC
  int pinEntries() const;
  bool locked() const;

 private:
  enum class Mode { Command, Text, Data };
  void takeByte(char c);
  void commandLine(const std::string& line);
  void answer(const std::vector<std::string>& lines, bool ok);
  void send(const std::string& bytes);
  void checkResetPin();
  uint64_t nowMicros() const;
  void loop();

  mutable std::mutex mutex_;
  int master_ = -1;
  int slave_ = -1;
  int wake_[2] = {-1, -1};
  std::string slavePath_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::function<uint64_t()> clock_;

  std::string manufacturer_ = "GSM MODEM";
  std::string pin_;
  bool locked_ = false;
  std::string registration_ = "0,1";
  std::string signal_ = "15,99";
  Faults faults_;
  bool echo_ = false;
  bool textMode_ = false;

  Mode mode_ = Mode::Command;
  std::string line_;
  std::string number_;
  std::string text_;
  int reference_ = 0;
  bool ringing_ = false;
  bool callConnects_ = true;
  uint64_t nextRing_ = 0;

  uint64_t marksSent_ = 0;
  uint64_t marksSeen_ = 0;
  std::condition_variable markSeen_;

  std::vector<std::string> commands_;
  std::vector<Message> messages_;
  std::string data_;
  int pinEntries_ = 0;

  std::string memPath_;
  int mem_ = -1;
  int resets_ = 0;
};

}  // namespace gsmmodem
