// Frame types and command codes of the module bus, shared by the daemon and
// the simulated modules of the tests. Plain constants: no bus, no library.
#pragma once
#include <cstdint>

namespace norva_modules {
namespace bus {

// Per-byte answer timeout and tries of a request to one module.
constexpr int kTimeoutMs = 2000;
constexpr int kIntentos = 3;

// Frame types (header bits 3..0).
constexpr uint8_t kTramaEstado = 0;
constexpr uint8_t kTramaConfiguracion = 1;
constexpr uint8_t kTramaAlarmas = 2;
constexpr uint8_t kTramaOrden = 3;  // command frame: data byte 0 is the command code
constexpr uint8_t kTramaIdentificacion = 4;

// Command codes (data byte 0 of a command frame).
constexpr uint8_t kCmdTransferenciaInicio = 0x80;  // point-to-point transfer: begin
constexpr uint8_t kCmdLeeSiguiente = 0x81;         // next part of a read; transfer block; answer: more follows
constexpr uint8_t kCmdLeeFin = 0x82;               // answer: last part; transfer end
constexpr uint8_t kCmdLeePrimera = 0x83;           // first request of a read
constexpr uint8_t kCmdVelocidad = 0x84;            // switch to a faster line speed
constexpr uint8_t kCmdLed = 0x85;                  // LED on/off; with 0x01 to all modules: supervision
constexpr uint8_t kCmdAsignaDireccion = 0x87;      // address assignment, answered unasked
constexpr uint8_t kCmdBroadcastInicio = 0x8A;
constexpr uint8_t kCmdBroadcastBloque = 0x8B;
constexpr uint8_t kCmdBroadcastFin = 0x8C;

// Second data byte of the supervision broadcast (command kCmdLed).
constexpr uint8_t kSupervision = 0x01;

}  // namespace bus
}  // namespace norva_modules
