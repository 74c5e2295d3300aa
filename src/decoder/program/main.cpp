// vm_decoder <wmf|emf|jxr> <max pixels>: decodes the picture on standard input and writes the
// reply of DecoderProtocol.h on standard output (DecoderRun.h).
#include "DecoderRun.h"

int main(int argc, char** argv) { return decoder::RunDecoder(argc, argv, decoder::DecodePicture); }
