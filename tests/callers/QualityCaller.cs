// Scores PGM images through the C# declarations of README-windows.txt, which
// run_caller.sh puts in place of the DECLARATIONS line. Prints
// "<file>\t<GetImgQuality>\t<VamorScore at 500 dpi>" per image.
using System;
using System.IO;
using System.Runtime.InteropServices;

static class QualityCaller {
  // DECLARATIONS

  // Next header number of a binary PGM file, after white space and comments.
  static int Number(byte[] data, ref int at) {
    while (at < data.Length) {
      if (data[at] == '#') {
        while (at < data.Length && data[at] != '\n') ++at;
      } else if (data[at] == ' ' || data[at] == '\t' || data[at] == '\n' || data[at] == '\r') {
        ++at;
      } else {
        break;
      }
    }
    int value = 0;
    while (at < data.Length && data[at] >= '0' && data[at] <= '9') value = value * 10 + data[at++] - '0';
    ++at;  // the one white space character after the number
    return value;
  }

  static int Main(string[] args) {
    foreach (string path in args) {
      byte[] data = File.ReadAllBytes(path);
      if (data.Length < 2 || data[0] != 'P' || data[1] != '5') {
        Console.Error.WriteLine(path + ": not a binary PGM file");
        return 1;
      }
      int at = 2;
      int width = Number(data, ref at), height = Number(data, ref at);
      Number(data, ref at);  // maxval
      byte[] pixels = new byte[width * height];
      Array.Copy(data, at, pixels, 0, pixels.Length);
      Console.WriteLine(path + "\t" + GetImgQuality(width, height, pixels) + "\t" +
                        VamorScore(IntPtr.Zero, width, height, pixels, 500));
    }
    return 0;
  }
}
