{ Scores PGM images through the Pascal declarations of README-windows.txt,
  which run_caller.sh puts in place of the DECLARATIONS line. Prints
  "<file>#9<GetImgQuality>#9<VamorScore at 500 dpi>" per image. }
program quality_caller;
{$mode objfpc}{$H+}
uses
  SysUtils, Classes;

{ DECLARATIONS }

{ Next header number of a binary PGM file, after white space and comments. }
function Number(const Data: TBytes; var At: Integer): Integer;
begin
  while At < Length(Data) do
  begin
    if Data[At] = Ord('#') then
      while (At < Length(Data)) and (Data[At] <> 10) do Inc(At)
    else if Data[At] in [9, 10, 13, 32] then
      Inc(At)
    else
      Break;
  end;
  Result := 0;
  while (At < Length(Data)) and (Data[At] >= Ord('0')) and (Data[At] <= Ord('9')) do
  begin
    Result := Result * 10 + Data[At] - Ord('0');
    Inc(At);
  end;
  Inc(At); { the one white space character after the number }
end;

var
  I, At, Width, Height: Integer;
  Data: TBytes;
  Stream: TFileStream;
begin
  for I := 1 to ParamCount do
  begin
    Stream := TFileStream.Create(ParamStr(I), fmOpenRead);
    try
      SetLength(Data, Stream.Size);
      Stream.ReadBuffer(Data[0], Stream.Size);
    finally
      Stream.Free;
    end;
    if (Length(Data) < 2) or (Data[0] <> Ord('P')) or (Data[1] <> Ord('5')) then
    begin
      WriteLn(StdErr, ParamStr(I), ': not a binary PGM file');
      Halt(1);
    end;
    At := 2;
    Width := Number(Data, At);
    Height := Number(Data, At);
    Number(Data, At); { maxval }
    WriteLn(ParamStr(I), #9, GetImgQuality(Width, Height, @Data[At]), #9,
            VamorScore(nil, Width, Height, @Data[At], 500));
  end;
end.
