#pragma once
// Streams of the class library: abstract TStream, TMemoryStream, TFileStream (POSIX).
#include <cstdint>
#include <string>
#include <vector>

#include "Classes.h"

namespace rtl {

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
public:
  const char* ClassName() const override { return "TStream"; }
  // Reads up to count bytes; returns how many were read (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size();
  virtual void SetSize(int64_t newSize);

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, soBeginning); }

  // All or nothing: EReadError "Stream read error" / EWriteError "Stream write error" (a file
  // stream names its file and the reason, see TFileStream).
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source's position (count 0: the whole source from its start).
  int64_t CopyFrom(TStream& source, int64_t count);

protected:
  // The message of a read or write that ReadBuffer or WriteBuffer could not complete.
  virtual std::string FailureText(bool writing) const;
};

class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  const char* ClassName() const override { return "TMemoryStream"; }
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t newSize) override;

  uint8_t* Memory() { return FData.data(); }
  const uint8_t* Memory() const { return FData.data(); }
  std::vector<uint8_t>& Bytes() { return FData; }
  void Clear();
  void LoadFromStream(TStream& s);
  void LoadFromFile(const std::string& fileName);
  void SaveToStream(TStream& s);
  void SaveToFile(const std::string& fileName);

private:
  std::vector<uint8_t> FData;
  int64_t FPosition = 0;
};

// Open modes; the share flags are accepted and have no effect on Linux.
enum : uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareCompat = 0x0000,
  fmShareExclusive = 0x0010,
  fmShareDenyWrite = 0x0020,
  fmShareDenyRead = 0x0030,
  fmShareDenyNone = 0x0040,
  fmCreate = 0xFF00,
};

class TFileStream : public TStream {
public:
  // EFOpenError "Cannot open file "<name>". <reason>" / EFCreateError "Cannot create file ...".
  // ReadBuffer and WriteBuffer raise EReadError "Cannot read file "<name>". <reason>" and
  // EWriteError "Cannot write file "<name>". <reason>"; the reason is the system's, or
  // "Unexpected end of file" when the file holds less than was asked for.
  TFileStream(const std::string& fileName, uint16_t mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  const char* ClassName() const override { return "TFileStream"; }

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  const std::string& FileName() const { return FFileName; }
  int Handle() const { return FHandle; }

protected:
  std::string FailureText(bool writing) const override;

private:
  std::string FFileName;
  int FHandle = -1;
  int FLastError = 0;  // errno of the last read or write that failed
};

}  // namespace rtl
