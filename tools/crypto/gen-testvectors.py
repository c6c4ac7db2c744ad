#!/usr/bin/env python3
# Writes crypto/testmgr_vectors.h and crypto/testmgr_vectors.cpp: the test
# vectors of the self-test manager for the algorithms this kernel carries.
#
# The inputs are the published examples (FIPS 197 appendix C, SP 800-38A,
# the published GCM test cases, RFC 1321, FIPS 180, RFC 2202, RFC
# 4231, RFC 4493, RFC 3566, RFC 3610, RFC 3686 and IEEE 1619 layouts) and
# longer patterned inputs made here; every expected output is computed with
# an independent implementation (Python's cryptography package and hashlib,
# which use OpenSSL; OpenSSL's SP 800-90A generators for the DRBG vectors,
# through drbg-vectors.c), and where a published output is quoted below, the
# computed one is checked against it.
#
# Run from the tree's root: tools/crypto/gen-testvectors.py
# (needs python3-cryptography, a C compiler and libssl-dev).
import hashlib
import hmac as pyhmac
import json
import os
import struct
import subprocess
import sys
import tempfile

from cryptography.hazmat.primitives import cmac, hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESCCM, AESGCM

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), '..', '..'))
H = bytes.fromhex


# ---- Deterministic patterned inputs ----

def pattern(label, n):
    out = b''
    i = 0
    while len(out) < n:
        out += hashlib.sha256(f'{label}:{i}'.encode()).digest()
        i += 1
    return out[:n]


def counting(n, start=0):
    return bytes((start + i) & 0xff for i in range(n))


# ---- Reference primitives ----

def aes_ecb(key, data, enc=True):
    c = Cipher(algorithms.AES(key), modes.ECB())
    x = c.encryptor() if enc else c.decryptor()
    return x.update(data) + x.finalize()


def aes_cbc(key, iv, data, enc=True):
    c = Cipher(algorithms.AES(key), modes.CBC(iv))
    x = c.encryptor() if enc else c.decryptor()
    return x.update(data) + x.finalize()


def aes_ctr(key, ctr, data):
    x = Cipher(algorithms.AES(key), modes.CTR(ctr)).encryptor()
    return x.update(data) + x.finalize()


def ctr_add(ctr, n):
    v = (int.from_bytes(ctr, 'big') + n) % (1 << 128)
    return v.to_bytes(16, 'big')


def xts_model(key, tweak, data):
    # IEEE 1619 from the block cipher, for keys OpenSSL refuses (equal
    # halves): T = E(K2, tweak), C = E(K1, P ^ T) ^ T, T = T * x.
    half = len(key) // 2
    t = int.from_bytes(aes_ecb(key[half:], tweak), 'little')
    out = b''
    for i in range(0, len(data), 16):
        tb = t.to_bytes(16, 'little')
        x = bytes(a ^ b for a, b in zip(data[i:i + 16], tb))
        out += bytes(a ^ b for a, b in zip(aes_ecb(key[:half], x), tb))
        t <<= 1
        if t >> 128:
            t = (t & ((1 << 128) - 1)) ^ 0x87
    return out


def aes_xts(key, tweak, data):
    if key[:len(key) // 2] == key[len(key) // 2:]:
        return xts_model(key, tweak, data)
    x = Cipher(algorithms.AES(key), modes.XTS(tweak)).encryptor()
    out = x.update(data) + x.finalize()
    assert out == xts_model(key, tweak, data)
    return out


def gf_mult(x, y):
    # GF(2^128) with GCM's bit order.
    r = 0
    R = 0xe1 << 120
    for i in range(128):
        if (y >> (127 - i)) & 1:
            r ^= x
        x = (x >> 1) ^ R if x & 1 else x >> 1
    return r


def ghash(h, data):
    hv = int.from_bytes(h, 'big')
    acc = 0
    for i in range(0, len(data), 16):
        blk = data[i:i + 16].ljust(16, b'\0')
        acc = gf_mult(acc ^ int.from_bytes(blk, 'big'), hv)
    return acc.to_bytes(16, 'big')


def xcbc(key, msg):
    k1 = aes_ecb(key, b'\x01' * 16)
    k2 = aes_ecb(key, b'\x02' * 16)
    k3 = aes_ecb(key, b'\x03' * 16)
    e = bytes(16)
    blocks = [msg[i:i + 16] for i in range(0, len(msg), 16)] or [b'']
    for b in blocks[:-1]:
        e = aes_ecb(k1, bytes(a ^ c for a, c in zip(e, b)))
    last = blocks[-1]
    if len(last) == 16:
        last = bytes(a ^ c for a, c in zip(last, k2))
    else:
        last = (last + b'\x80').ljust(16, b'\0')
        last = bytes(a ^ c for a, c in zip(last, k3))
    return aes_ecb(k1, bytes(a ^ c for a, c in zip(e, last)))


def cbcmac(key, msg):
    e = bytes(16)
    if not msg:
        return aes_ecb(key, e)
    for i in range(0, len(msg), 16):
        b = msg[i:i + 16].ljust(16, b'\0')
        e = aes_ecb(key, bytes(a ^ c for a, c in zip(e, b)))
    return e


def crc32c_raw(crc, data):
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ (0x82f63b78 if crc & 1 else 0)
    return crc


def crct10dif(crc, data):
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8bb7) & 0xffff if crc & 0x8000 else (crc << 1) & 0xffff
    return crc


def lzo_compress(data):
    # lzop's container around LZO1X-1: the header, then one block of
    # uncompressed size, compressed size, checksum and data.
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, 'in')
        with open(src, 'wb') as f:
            f.write(data)
        out = subprocess.run(['lzop', '-1', '-c', '--no-name', src], check=True, capture_output=True).stdout
    assert out[:9] == b'\x89LZO\x00\r\n\x1a\n'
    p = 9
    version, lib_version, need = struct.unpack('>HHH', out[p:p + 6])
    p += 6
    method, level = out[p], out[p + 1]
    p += 2
    flags, = struct.unpack('>I', out[p:p + 4])
    p += 4
    p += 4 + 4 + 4  # mode, mtime low, mtime high
    nlen = out[p]
    p += 1 + nlen + 4  # name, header checksum
    assert not flags & 0x800  # no extra field
    ulen, clen = struct.unpack('>II', out[p:p + 8])
    p += 8
    p += 4  # adler32 of the uncompressed data (lzop's default)
    if flags & 0x2:  # adler32 of the compressed data
        p += 4
    assert ulen == len(data) and clen < ulen
    return out[p:p + clen]


# ---- C emission ----

def cstr(b):
    if b is None:
        return 'nullptr'
    if not b:
        return '""'
    parts = []
    for i in range(0, len(b), 16):
        parts.append('"' + ''.join('\\x%02x' % x for x in b[i:i + 16]) + '"')
    return '\n\t\t  '.join(parts)


def ucstr(b):
    return 'nullptr' if b is None else '(const unsigned char *)' + cstr(b)


def arr(vals):
    return '{' + ', '.join(str(v) for v in vals) + '}'


def emit_cipher(v):
    f = [f'.key = {cstr(v["key"])}', f'.iv = {cstr(v.get("iv"))}', f'.iv_out = {cstr(v.get("iv_out"))}',
         f'.input = {cstr(v["input"])}', f'.result = {cstr(v["result"])}']
    if v.get('chunks'):
        f += [f'.chunk_sizes = {arr(v["chunks"])}', f'.chunk_count = {len(v["chunks"])}',
              f'.also_unchunked = {1 if v.get("also") else 0}']
    f += [f'.klen = {len(v["key"])}', f'.ilen = {len(v["input"])}', f'.rlen = {len(v["result"])}']
    if v.get('fips_skip'):
        f.append('.fips_skip = true')
    return '\t{\n\t\t' + ',\n\t\t'.join(f) + ',\n\t},'


def emit_aead(v):
    f = [f'.key = {cstr(v["key"])}', f'.iv = {cstr(v["iv"])}', f'.input = {cstr(v["input"])}',
         f'.assoc = {cstr(v["assoc"])}', f'.result = {cstr(v["result"])}']
    if v.get('chunks'):
        f += [f'.data_chunks = {arr(v["chunks"])}', f'.assoc_chunks = {arr(v["achunks"])}',
              f'.data_chunk_count = {len(v["chunks"])}', f'.assoc_chunk_count = {len(v["achunks"])}']
    if v.get('novrfy'):
        f.append('.verify_fails = 1')
    f += [f'.klen = {len(v["key"])}', f'.ilen = {len(v["input"])}', f'.alen = {len(v["assoc"])}',
          f'.rlen = {len(v["result"])}']
    return '\t{\n\t\t' + ',\n\t\t'.join(f) + ',\n\t},'


def emit_hash(v):
    f = []
    if v.get('key') is not None:
        f.append(f'.key = {cstr(v["key"])}')
    f += [f'.plaintext = {cstr(v["msg"])}', f'.digest = {cstr(v["digest"])}']
    if v.get('chunks'):
        f += [f'.chunk_sizes = {arr(v["chunks"])}']
    f.append(f'.psize = {len(v["msg"])}')
    if v.get('chunks'):
        f.append(f'.chunk_count = {len(v["chunks"])}')
    if v.get('key') is not None:
        f.append(f'.ksize = {len(v["key"])}')
    return '\t{\n\t\t' + ',\n\t\t'.join(f) + ',\n\t},'


def emit_comp(v):
    def carr(b):
        return '{' + ', '.join('(char)0x%02x' % x for x in b) + '}'
    return (f'\t{{\n\t\t.inlen = {len(v["input"])},\n\t\t.outlen = {len(v["output"])},\n'
            f'\t\t.input = {carr(v["input"])},\n\t\t.output = {carr(v["output"])},\n\t}},')


def emit_drbg(v):
    def fld(name, b):
        return f'.{name} = {ucstr(b) if b else "nullptr"}'
    f = [fld('entropy', v['entropy']), f'.entropylen = {len(v["entropy"])}',
         fld('entpra', v.get('entpra')), fld('entprb', v.get('entprb')),
         f'.entprlen = {len(v.get("entpra") or b"")}',
         fld('addtla', v.get('addtla')), fld('addtlb', v.get('addtlb')),
         f'.addtllen = {len(v.get("addtla") or b"")}',
         fld('pers', v.get('pers')), f'.perslen = {len(v.get("pers") or b"")}',
         fld('expected', v['expected']), f'.expectedlen = {len(v["expected"])}']
    return '\t{\n\t\t' + ',\n\t\t'.join(f) + ',\n\t},'


def emit_akcipher(v):
    f = [f'.key = {ucstr(v["key"])}', f'.m = {ucstr(v["m"])}', f'.c = {ucstr(v["c"])}',
         f'.key_len = {len(v["key"])}', f'.m_size = {len(v["m"])}', f'.c_size = {len(v["c"])}',
         f'.public_key_vec = {"true" if v.get("public") else "false"}',
         f'.siggen_sigver_test = {"true" if v.get("sig") else "false"}']
    return '\t{\n\t\t' + ',\n\t\t'.join(f) + ',\n\t},'


EMIT = {'skcipher': ('cipher_test_vector', emit_cipher), 'aead': ('aead_test_vector', emit_aead),
        'hash': ('hash_test_vector', emit_hash), 'crc32c': ('hash_test_vector', emit_hash),
        'comp': ('comp_test_vector', emit_comp), 'drbg': ('drbg_test_vector', emit_drbg),
        'akcipher': ('akcipher_test_vector', emit_akcipher), 'cprng': ('cprng_test_vector', None),
        'kpp': ('kpp_test_vector', None)}


# ---- The vectors ----

SUITES = {}


def suite(ident, vecs):
    SUITES[ident] = vecs


def check(name, got, want_hex):
    if got[:len(H(want_hex))] != H(want_hex):
        sys.exit(f'gen-testvectors: {name}: computed {got.hex()} differs from the published {want_hex}')


def reversed_cipher(vecs):
    out = []
    for v in vecs:
        r = dict(v)
        r['input'], r['result'] = v['result'], v['input']
        out.append(r)
    return out


# Block ciphers.
SP_KEY128 = H('2b7e151628aed2a6abf7158809cf4f3c')
SP_KEY192 = H('8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b')
SP_KEY256 = H('603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4')
SP_PT = H('6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51'
          '30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710')
FIPS197_PT = H('00112233445566778899aabbccddeeff')

ecb = []
for klen, want in ((16, '69c4e0d86a7b0430d8cdb78070b4c55a'), (24, 'dda97ca4864cdfe06eaf70a0ec0d7191'),
                   (32, '8ea2b7ca516745bfeafc49904b496089')):
    key = counting(klen)
    ct = aes_ecb(key, FIPS197_PT)
    check(f'FIPS 197 AES-{klen * 8}', ct, want)
    ecb.append({'key': key, 'input': FIPS197_PT, 'result': ct})
check('SP 800-38A F.1.1', aes_ecb(SP_KEY128, SP_PT), '3ad77bb40d7a3660a89ecaf32466ef97')
key = pattern('ecb-long-key', 32)
pt = pattern('ecb-long', 496)
ecb.append({'key': key, 'input': pt, 'result': aes_ecb(key, pt), 'chunks': [17, 200, 279], 'also': True})
suite('ecb_aes_enc', ecb)
suite('ecb_aes_dec', reversed_cipher(ecb))

IV_SEQ = counting(16)
cbc = []
for key, want in ((SP_KEY128, '7649abac8119b246cee98e9b12e9197d'), (SP_KEY192, '4f021db243bc633d7178183a9fa071e8'),
                  (SP_KEY256, 'f58c4c04d6e5f1ba779eabfb5f7bfbd6')):
    ct = aes_cbc(key, IV_SEQ, SP_PT)
    check(f'SP 800-38A CBC-AES{len(key) * 8}', ct, want)
    cbc.append({'key': key, 'iv': IV_SEQ, 'input': SP_PT, 'result': ct})
key, iv = H('06a9214036b8a15b512e03d534120006'), H('3dafba429d9eb430b422da802c9fac41')
ct = aes_cbc(key, iv, b'Single block msg')
check('RFC 3602 case 1', ct, 'e353779c1079aeb82708942dbe77181a')
cbc.append({'key': key, 'iv': iv, 'input': b'Single block msg', 'result': ct})
key, iv, pt = pattern('cbc-long-key', 24), pattern('cbc-long-iv', 16), pattern('cbc-long', 496)
cbc.append({'key': key, 'iv': iv, 'input': pt, 'result': aes_cbc(key, iv, pt), 'chunks': [31, 1, 200, 264],
            'also': True})
for v in cbc:
    v['iv_out'] = v['result'][-16:]
suite('cbc_aes_enc', cbc)
cbc_dec = reversed_cipher(cbc)
for v in cbc_dec:
    v['iv_out'] = v['input'][-16:]
suite('cbc_aes_dec', cbc_dec)

CTR_IV = H('f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff')
ctr = []
for key, want in ((SP_KEY128, '874d6191b620e3261bef6864990db6ce'), (SP_KEY192, '1abc932417521ca24f2b0459fe7e6e0b'),
                  (SP_KEY256, '601ec313775789a5b7a7f504bbf3d228')):
    ct = aes_ctr(key, CTR_IV, SP_PT)
    check(f'SP 800-38A CTR-AES{len(key) * 8}', ct, want)
    ctr.append({'key': key, 'iv': CTR_IV, 'input': SP_PT, 'result': ct})
# A counter that wraps, and a partial last block.
key, iv, pt = pattern('ctr-wrap-key', 16), H('ffffffffffffffffffffffffffffffff'), pattern('ctr-wrap', 33)
ctr.append({'key': key, 'iv': iv, 'input': pt, 'result': aes_ctr(key, iv, pt)})
key, iv, pt = pattern('ctr-long-key', 32), pattern('ctr-long-iv', 16), pattern('ctr-long', 499)
ctr.append({'key': key, 'iv': iv, 'input': pt, 'result': aes_ctr(key, iv, pt), 'chunks': [7, 100, 300, 92],
            'also': True})
for v in ctr:
    v['iv_out'] = ctr_add(v['iv'], (len(v['input']) + 15) // 16)
suite('ctr_aes_enc', ctr)
suite('ctr_aes_dec', reversed_cipher(ctr))


def rfc3686(key_nonce, iv, pt):
    key, nonce = key_nonce[:-4], key_nonce[-4:]
    return aes_ctr(key, nonce + iv + b'\0\0\0\1', pt)


rfc3686_vecs = []
# RFC 3686's layout: key || 4-byte nonce, an 8-byte IV, messages of one
# block, two blocks and two blocks plus four bytes, for each key size.
for i, (klen, plen) in enumerate(((16, 16), (16, 32), (16, 36), (24, 16), (24, 32), (32, 36), (32, 16))):
    kn = pattern(f'rfc3686-key{i}', klen + 4)
    iv = pattern(f'rfc3686-iv{i}', 8)
    pt = b'Single block msg' if plen == 16 else counting(plen)
    rfc3686_vecs.append({'key': kn, 'iv': iv, 'input': pt, 'result': rfc3686(kn, iv, pt)})
kn, iv, pt = pattern('rfc3686-long-key', 20), pattern('rfc3686-long-iv', 8), pattern('rfc3686-long', 451)
long3686 = {'key': kn, 'iv': iv, 'input': pt, 'result': rfc3686(kn, iv, pt), 'chunks': [13, 250, 188],
            'also': True}
suite('rfc3686_ctr_aes_enc', rfc3686_vecs[:6] + [long3686])
suite('rfc3686_ctr_aes_dec', reversed_cipher(rfc3686_vecs[:5] + [long3686]))

# XTS: IEEE 1619's vector 1 (equal key halves, refused in FIPS mode), its
# second and third key layouts, a 512-byte data unit and a 256-bit key.
xts = []
for key, tweak, pt, skip in ((bytes(32), bytes(16), bytes(32), True),
                             (b'\x11' * 16 + b'\x22' * 16, H('3333333333') + bytes(11), b'\x44' * 32, False),
                             (H('fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0') + b'\x22' * 16, H('3333333333') + bytes(11),
                              b'\x44' * 32, False),
                             (H('27182818284590452353602874713526') + H('31415926535897932384626433832795'),
                              bytes(16), counting(256) * 2, False),
                             (pattern('xts-key', 64), pattern('xts-tweak', 16), pattern('xts-pt', 64), False)):
    ct = aes_xts(key, tweak, pt)
    if key == bytes(32):
        check('IEEE 1619 vector 1', ct, '917cf69ebd68b2ec9b9fe9a3eadda692cd43d2f59598ed858c02c2652fbf922e')
    xts.append({'key': key, 'iv': tweak, 'input': pt, 'result': ct, 'fips_skip': skip})
suite('xts_aes_enc', xts)
suite('xts_aes_dec', reversed_cipher(xts))


# AEADs.
def gcm_vec(key, iv, pt, aad, taglen=16):
    out = AESGCM(key).encrypt(iv, pt, aad)
    return out[:len(pt)] + out[len(pt):len(pt) + taglen]


GCM_K = H('feffe9928665731c6d6a8f9467308308')
GCM_IV = H('cafebabefacedbaddecaf888')
GCM_P = H('d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72'
          '1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255')
GCM_A = H('feedfacedeadbeeffeedfacedeadbeefabaddad2')
gcm = []
tc1 = gcm_vec(bytes(16), bytes(12), b'', b'')
check('GCM test case 1', tc1, '58e2fccefa7e3061367f1d57a4e7455a')
# The GHASH model agrees with the tag of test case 2.
h0 = aes_ecb(bytes(16), bytes(16))
tc2 = gcm_vec(bytes(16), bytes(12), bytes(16), b'')
check('GCM test case 2', tc2, '0388dace60b6a392f328c2b971b2fe78ab6e47d42cec13bdf53a67b21257bddf')
s = ghash(h0, tc2[:16] + struct.pack('>QQ', 0, 128))
assert bytes(a ^ b for a, b in zip(s, aes_ecb(bytes(16), bytes(12) + b'\0\0\0\1'))) == tc2[16:]
gcm.append({'key': bytes(16), 'iv': bytes(12), 'input': b'', 'assoc': b'', 'result': tc1})
gcm.append({'key': bytes(16), 'iv': bytes(12), 'input': bytes(16), 'assoc': b'', 'result': tc2})
gcm.append({'key': GCM_K, 'iv': GCM_IV, 'input': GCM_P, 'assoc': b'', 'result': gcm_vec(GCM_K, GCM_IV, GCM_P, b'')})
gcm.append({'key': GCM_K, 'iv': GCM_IV, 'input': GCM_P[:60], 'assoc': GCM_A,
            'result': gcm_vec(GCM_K, GCM_IV, GCM_P[:60], GCM_A)})
for key in (GCM_K + GCM_K[:8], GCM_K * 2):
    gcm.append({'key': key, 'iv': GCM_IV, 'input': GCM_P, 'assoc': b'', 'result': gcm_vec(key, GCM_IV, GCM_P, b'')})
    gcm.append({'key': key, 'iv': GCM_IV, 'input': GCM_P[:60], 'assoc': GCM_A,
                'result': gcm_vec(key, GCM_IV, GCM_P[:60], GCM_A)})
# Associated data of 20 bytes (padded with 12 zero bytes), a 12-byte tag.
key, iv, pt, aad = pattern('gcm-t12-key', 16), pattern('gcm-t12-iv', 12), pattern('gcm-t12', 40), pattern('gcm-t12a', 20)
gcm.append({'key': key, 'iv': iv, 'input': pt, 'assoc': aad, 'result': gcm_vec(key, iv, pt, aad, 12)})
key, iv, pt, aad = pattern('gcm-long-key', 32), pattern('gcm-long-iv', 12), pattern('gcm-long', 300), pattern('gcm-long-a', 45)
gcm_long = {'key': key, 'iv': iv, 'input': pt, 'assoc': aad, 'result': gcm_vec(key, iv, pt, aad),
            'chunks': [100, 1, 199], 'achunks': [5, 40]}
gcm_enc = gcm[:8] + [gcm_long]


def aead_dec(vecs):
    out = []
    for v in vecs:
        r = dict(v)
        r['input'], r['result'] = v['result'], v['input']
        if v.get('chunks'):
            tag = len(v['result']) - len(v['input'])
            r['chunks'] = v['chunks'][:-1] + [v['chunks'][-1] + tag]
        out.append(r)
    return out


def corrupt(v):
    r = dict(v)
    t = bytearray(v['input'])
    t[-1] ^= 0x01
    r['input'] = bytes(t)
    r['novrfy'] = True
    return r


gcm_dec = aead_dec(gcm[:6] + [gcm_long])
gcm_dec.append(corrupt(aead_dec([gcm[3]])[0]))
suite('gcm_aes_enc', gcm_enc)
suite('gcm_aes_dec', gcm_dec)


def rfc4106_vec(i, klen, plen, seqlen, taglen=16):
    kn = pattern(f'rfc4106-key{i}', klen + 4)
    iv = pattern(f'rfc4106-iv{i}', 8)
    spi_seq = pattern(f'rfc4106-spi{i}', 4 + seqlen)
    pt = pattern(f'rfc4106-pt{i}', plen)
    out = AESGCM(kn[:-4]).encrypt(kn[-4:] + iv, pt, spi_seq)
    return {'key': kn, 'iv': iv, 'input': pt, 'assoc': spi_seq + iv, 'result': out[:plen + taglen]}


r4106 = []
sizes = (16, 24, 32)
for i in range(23):
    klen = sizes[i % 3]
    plen = (0, 1, 15, 16, 17, 31, 32, 48, 64, 100, 255, 72)[i % 12] + (i // 12) * 3
    r4106.append(rfc4106_vec(i, klen, plen, 4 if i % 2 else 8, (16, 12, 8)[i % 3] if i % 5 == 4 else 16))
r4106_dec = aead_dec(r4106[:22]) + [corrupt(aead_dec([r4106[22]])[0])]
suite('rfc4106_gcm_aes_enc', r4106)
suite('rfc4106_gcm_aes_dec', r4106_dec)


def rfc4543_vec(label, plen):
    kn = pattern(f'{label}-key', 20)
    iv = pattern(f'{label}-iv', 8)
    spi_seq = pattern(f'{label}-spi', 8)
    pt = pattern(f'{label}-pt', plen)
    tag = AESGCM(kn[:-4]).encrypt(kn[-4:] + iv, b'', spi_seq + iv + pt)
    return {'key': kn, 'iv': iv, 'input': pt, 'assoc': spi_seq + iv, 'result': pt + tag}


r4543 = rfc4543_vec('rfc4543', 40)
suite('rfc4543_gcm_aes_enc', [r4543])
suite('rfc4543_gcm_aes_dec', aead_dec([r4543]) + [corrupt(aead_dec([r4543])[0])])


def ccm_vec(key, L, nonce, pt, aad, taglen):
    assert len(nonce) == 15 - L
    out = AESCCM(key, tag_length=taglen).encrypt(nonce, pt, aad)
    return {'key': key, 'iv': bytes([L - 1]) + nonce + bytes(L), 'input': pt, 'assoc': aad, 'result': out}


ccm = []
CCM_K = H('c0c1c2c3c4c5c6c7c8c9cacbcccdcecf')
# RFC 3610 packets 1-12: nonce 00 00 00 (n+2) (n+1) n (n-1) a0..a5, a header of
# 8 or 12 bytes and a payload that continues the byte count, 8- and
# 10-byte tags.
for n in range(1, 13):
    m = n - 1
    nonce = bytes([0, 0, 0, 3 + m, 2 + m, 1 + m, m]) + H("a0a1a2a3a4a5")
    hdr = 8 if m % 6 < 3 else 12
    total = 31 + m % 3
    msg = counting(total)
    ccm.append(ccm_vec(CCM_K, 2, nonce[:13], msg[hdr:], msg[:hdr], 8 if m < 6 else 10))
check('RFC 3610 packet 1', ccm[0]['result'], '588c979a61c663d2f066d0c2c0f989806d5f6b61dac384')
ccm.append(ccm_vec(pattern('ccm-k24', 24), 4, pattern('ccm-n11', 11), pattern('ccm-p1', 60), pattern('ccm-a1', 3), 16))
key, nonce, pt, aad = pattern('ccm-k32', 32), pattern('ccm-n7', 7), pattern('ccm-p2', 230), pattern('ccm-a2', 50)
ccm_long = ccm_vec(key, 8, nonce, pt, aad, 4)
ccm_long.update({'chunks': [30, 100, 100], 'achunks': [10, 40]})
ccm.append(ccm_long)
ccm_dec = aead_dec(ccm)
for i in (0, 6, 12):
    ccm_dec.append(corrupt(aead_dec([ccm[i]])[0]))
suite('ccm_aes_enc', ccm)
suite('ccm_aes_dec', ccm_dec)


# Hashes.
def hashvecs(name, msgs):
    return [{'msg': m, 'digest': hashlib.new(name, m).digest()} for m in msgs]


md5 = hashvecs('md5', [b'', b'a', b'abc', b'message digest', b'abcdefghijklmnopqrstuvwxyz',
                       b'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789',
                       b'1234567890' * 8])
check('RFC 1321 "abc"', md5[2]['digest'], '900150983cd24fb0d6963f7d28e17f72')
suite('md5', md5)

FIPS_448 = b'abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq'
FIPS_896 = (b'abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno'
            b'ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu')
sha1 = hashvecs('sha1', [b'', b'abc', FIPS_448, pattern('sha1-55', 55), pattern('sha1-64', 64)])
check('FIPS 180 SHA-1 "abc"', sha1[1]['digest'], 'a9993e364706816aba3e25717850c26c9cd0d89d')
m = pattern('sha1-long', 600)
sha1.append({'msg': m, 'digest': hashlib.sha1(m).digest(), 'chunks': [100, 255, 245]})
suite('sha1', sha1)

sha224 = hashvecs('sha224', [b'', b'abc', FIPS_448, FIPS_896])
m = pattern('sha224-long', 700)
sha224.append({'msg': m, 'digest': hashlib.sha224(m).digest(), 'chunks': [1, 255, 200, 244]})
suite('sha224', sha224)

sha256 = hashvecs('sha256', [b'', b'abc', FIPS_448, pattern('sha256-56', 56)])
check('FIPS 180 SHA-256 "abc"', sha256[1]['digest'],
      'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad')
m = pattern('sha256-long', 510)
sha256.append({'msg': m, 'digest': hashlib.sha256(m).digest(), 'chunks': [63, 64, 128, 255]})
suite('sha256', sha256)


def hmacvecs(name, cases):
    return [{'key': k, 'msg': m, 'digest': pyhmac.new(k, m, name).digest()} for k, m in cases]


RFC2202_MD5 = [(b'\x0b' * 16, b'Hi There'), (b'Jefe', b'what do ya want for nothing?'),
               (b'\xaa' * 16, b'\xdd' * 50), (counting(25, 1), b'\xcd' * 50),
               (b'\x0c' * 16, b'Test With Truncation'),
               (b'\xaa' * 80, b'Test Using Larger Than Block-Size Key - Hash Key First'),
               (b'\xaa' * 80, b'Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data')]
hm = hmacvecs('md5', RFC2202_MD5)
check('RFC 2202 HMAC-MD5 case 1', hm[0]['digest'], '9294727a3638bb1c13f48ef8158bfc9d')
suite('hmac_md5', hm)
RFC2202_SHA1 = [(b'\x0b' * 20, b'Hi There'), (b'Jefe', b'what do ya want for nothing?'),
                (b'\xaa' * 20, b'\xdd' * 50), (counting(25, 1), b'\xcd' * 50),
                (b'\x0c' * 20, b'Test With Truncation'),
                (b'\xaa' * 80, b'Test Using Larger Than Block-Size Key - Hash Key First'),
                (b'\xaa' * 80, b'Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data')]
hs = hmacvecs('sha1', RFC2202_SHA1)
check('RFC 2202 HMAC-SHA-1 case 1', hs[0]['digest'], 'b617318655057264e28bc0b6fb378c8ef146be00')
suite('hmac_sha1', hs)
RFC4231 = [(b'\x0b' * 20, b'Hi There'), (b'Jefe', b'what do ya want for nothing?'),
           (b'\xaa' * 20, b'\xdd' * 50), (counting(25, 1), b'\xcd' * 50),
           (b'\x0c' * 20, b'Test With Truncation'),
           (b'\xaa' * 131, b'Test Using Larger Than Block-Size Key - Hash Key First'),
           (b'\xaa' * 131, b'This is a test using a larger than block-size key and a larger than block-size data. '
                           b'The key needs to be hashed before being used by the HMAC algorithm.')]
h224 = hmacvecs('sha224', [RFC4231[i] for i in (0, 1, 2, 5)])
check('RFC 4231 HMAC-SHA-224 case 1', h224[0]['digest'], '896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22')
suite('hmac_sha224', h224)
# A key length of 0 marks an unkeyed vector to the test routine, which then
# keeps the previous vector's key: the empty key is tested in-kernel instead,
# and its place here goes to a key one byte longer than a block.
h256 = hmacvecs('sha256', RFC4231 + [(pattern('hmac256-k65', 65), b'key of one block and one byte'),
                                     (pattern('hmac256-k64', 64), b'key of exactly one block')])
check('RFC 4231 HMAC-SHA-256 case 1', h256[0]['digest'],
      'b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7')
k, m = pattern('hmac256-long-k', 40), pattern('hmac256-long', 400)
h256.append({'key': k, 'msg': m, 'digest': pyhmac.new(k, m, 'sha256').digest(), 'chunks': [10, 255, 135]})
suite('hmac_sha256', h256)


def cmac_aes(key, msg):
    c = cmac.CMAC(algorithms.AES(key))
    c.update(msg)
    return c.finalize()


cm = [{'key': SP_KEY128, 'msg': SP_PT[:n], 'digest': cmac_aes(SP_KEY128, SP_PT[:n])} for n in (0, 16, 40, 64)]
check('RFC 4493 example 1', cm[0]['digest'], 'bb1d6929e95937287fa37d129b756746')
check('RFC 4493 example 2', cm[1]['digest'], '070a16b46b4d4144f79bdd9dd04a287c')
cm.append({'key': SP_KEY192, 'msg': SP_PT[:40], 'digest': cmac_aes(SP_KEY192, SP_PT[:40])})
m = pattern('cmac-long', 300)
cm.append({'key': SP_KEY256, 'msg': m, 'digest': cmac_aes(SP_KEY256, m), 'chunks': [15, 1, 200, 84]})
suite('cmac_aes', cm)

XK = counting(16)
xv = [{'key': XK, 'msg': counting(n), 'digest': xcbc(XK, counting(n))} for n in (0, 3, 16, 20, 32, 34)]
check('RFC 3566 test case 1', xv[0]['digest'], '75f0251d528ac01c4573dfd584d79f29')
check('RFC 3566 test case 2', xv[1]['digest'], '5b376580ae2f19afe7219ceef172756f')
xv[5]['chunks'] = [5, 29]
suite('xcbc_aes', xv)

cbv = []
for n, klen in ((0, 16), (16, 16), (33, 24), (100, 32)):
    key, msg = pattern(f'cbcmac-k{n}', klen), pattern(f'cbcmac-m{n}', n)
    cbv.append({'key': key, 'msg': msg, 'digest': cbcmac(key, msg)})
cbv[3]['chunks'] = [1, 16, 83]
suite('cbcmac_aes', cbv)

gv = []
for i, n in enumerate((0, 1, 15, 16, 17, 200)):
    key, msg = pattern(f'ghash-k{i}', 16), pattern(f'ghash-m{i}', n)
    gv.append({'key': key, 'msg': msg, 'digest': ghash(key, msg) if msg else bytes(16)})
gv[5]['chunks'] = [1, 15, 16, 168]
suite('ghash', gv)

crcv = []
crcv.append({'msg': b'123456789', 'key': b'\xff' * 4,
             'digest': struct.pack('<I', ~crc32c_raw(0xffffffff, b'123456789') & 0xffffffff)})
check('CRC-32C check value', crcv[0]['digest'][::-1], 'e3069283')
for i in range(14):
    n = (0, 1, 7, 8, 9, 31, 32, 40, 63, 64, 100, 200, 255, 48)[i]
    msg = pattern(f'crc32c-{i}', n)
    # A key stays on the transform for the vectors after it (and for the
    # later passes over the list), so every vector carries one; the default
    # key is given as the four bytes ff ff ff ff.
    key = pattern(f'crc32c-k{i}', 4) if i % 3 == 1 else b'\xff' * 4
    init = struct.unpack('<I', key)[0]
    crcv.append({'msg': msg, 'key': key, 'digest': struct.pack('<I', ~crc32c_raw(init, msg) & 0xffffffff)})
crcv[-1]['chunks'] = [8, 8, 16, 16]
suite('crc32c', crcv)

t10 = [{'msg': b'123456789', 'digest': struct.pack('<H', crct10dif(0, b'123456789'))}]
check('CRC-T10DIF check value', t10[0]['digest'][::-1], 'd0db')
for i, n in enumerate((0, 1, 64, 500)):
    msg = pattern(f't10dif-{i}', n)
    t10.append({'msg': msg, 'digest': struct.pack('<H', crct10dif(0, msg))})
t10[4]['chunks'] = [100, 250, 150]
suite('crct10dif', t10)

# LZO: compression round trips, and decompression of LZO1X-1 streams.
lzo_texts = [b'Join us now and share the software; You will be free, hacker, you will be free. ' * 2,
             b'a' * 70 + b'ababababab' * 5 + counting(60)]
suite('lzo_enc', [{'input': t, 'output': b''} for t in lzo_texts])
suite('lzo_dec', [{'input': lzo_compress(t), 'output': t} for t in lzo_texts])


# DRBGs: entropy || nonce as the kernel's entropy string.
def drbg_vectors(mech, pr, count, seedlen, outlen, with_addtl, with_pers):
    vecs, lines = [], []
    for i in range(count):
        label = f'drbg-{mech}-{pr}-{i}'
        ent, nonce = pattern(label + 'e', seedlen), pattern(label + 'n', seedlen // 2)
        pers = pattern(label + 'p', seedlen) if with_pers(i) else None
        adda = pattern(label + 'a', seedlen) if with_addtl(i) else None
        addb = pattern(label + 'b', seedlen) if with_addtl(i) else None
        pra = pattern(label + 'x', seedlen) if pr else None
        prb = pattern(label + 'y', seedlen) if pr else None
        vecs.append({'entropy': ent + nonce, 'pers': pers, 'addtla': adda, 'addtlb': addb, 'entpra': pra,
                     'entprb': prb})
        f = [ent, nonce, pers, adda, addb, pra, prb]
        lines.append(f'{mech} {1 if pr else 0} ' + ' '.join(x.hex() if x else '-' for x in f) + f' {outlen}')
    return vecs, lines


drbg_specs = [('drbg_nopr_ctr_aes128', 'ctr128', False, 4, 16), ('drbg_nopr_ctr_aes192', 'ctr192', False, 1, 24),
              ('drbg_nopr_ctr_aes256', 'ctr256', False, 1, 32), ('drbg_nopr_hmac_sha256', 'hmac256', False, 4, 32),
              ('drbg_nopr_sha256', 'hash256', False, 4, 32), ('drbg_pr_ctr_aes128', 'ctr128', True, 4, 16),
              ('drbg_pr_hmac_sha256', 'hmac256', True, 4, 32), ('drbg_pr_sha256', 'hash256', True, 4, 32)]
all_lines, pending = [], []
for ident, mech, pr, count, seedlen in drbg_specs:
    vecs, lines = drbg_vectors(mech, pr, count, seedlen, 64 if seedlen <= 16 else 128,
                               lambda i: i % 2 == 1, lambda i: i >= 2)
    pending.append((ident, vecs))
    all_lines += lines
with tempfile.TemporaryDirectory() as d:
    exe = os.path.join(d, 'drbg-vectors')
    subprocess.run(['cc', '-O1', '-o', exe, os.path.join(ROOT, 'tools/crypto/drbg-vectors.c'), '-lcrypto'],
                   check=True)
    outs = subprocess.run([exe], input='\n'.join(all_lines) + '\n', check=True, capture_output=True,
                          text=True).stdout.split()
assert len(outs) == len(all_lines)
k = 0
for ident, vecs in pending:
    for v in vecs:
        v['expected'] = H(outs[k])
        k += 1
    suite(ident, vecs)

# RSA: fixed keys (made once with OpenSSL and kept in rsa-keys.json), raw
# RSA on a 1024-bit private key and a 2048-bit public key, and a PKCS#1
# v1.5 signature over a SHA-256 digest.
keyfile = os.path.join(ROOT, 'tools/crypto/rsa-keys.json')
if not os.path.exists(keyfile):
    keys = {}
    for bits in (1024, 2048):
        k = rsa.generate_private_key(public_exponent=65537, key_size=bits)
        keys[str(bits)] = k.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.TraditionalOpenSSL,
                                          serialization.NoEncryption()).hex()
    with open(keyfile, 'w') as f:
        json.dump(keys, f, indent=1)
keys = json.load(open(keyfile))
k1024 = serialization.load_der_private_key(H(keys['1024']), None)
k2048 = serialization.load_der_private_key(H(keys['2048']), None)


def raw_rsa(key, m, private):
    n = key.private_numbers().public_numbers.n
    e = key.private_numbers().public_numbers.e
    d = key.private_numbers().d
    c = pow(int.from_bytes(m, 'big'), d if private else e, n)
    return c.to_bytes((n.bit_length() + 7) // 8, 'big')


m1 = pattern('rsa-m1', 64)
m2 = pattern('rsa-m2', 100)
suite('rsa', [
    {'key': H(keys['1024']), 'm': m1, 'c': raw_rsa(k1024, m1, False)},
    {'key': k2048.public_key().public_bytes(serialization.Encoding.DER, serialization.PublicFormat.PKCS1),
     'm': m2, 'c': raw_rsa(k2048, m2, False), 'public': True},
])
digest = hashlib.sha256(b'pkcs1pad(rsa,sha256) test message').digest()
sig = k2048.sign(b'pkcs1pad(rsa,sha256) test message', padding.PKCS1v15(), hashes.SHA256())
suite('pkcs1pad_rsa_sha256', [{'key': H(keys['2048']), 'm': digest, 'c': sig, 'sig': True}])


# ---- Output ----

def main():
    idents = json.load(open(os.path.join(ROOT, 'tools/crypto/testmgr-suites.json')))
    hdr = ['// Generated by tools/crypto/gen-testvectors.py: the vector lists of the',
           '// self-test table. Lists of algorithms this kernel does not carry are empty.',
           '#pragma once', '', '__BEGIN_C']
    src = ['// Generated by tools/crypto/gen-testvectors.py (see there for the sources',
           '// of the inputs and the computation of the expected outputs).', '#include "testmgr.h"', '',
           'extern "C" {', '']
    used = set()
    for ident, kind, _count in idents:
        rec = EMIT[kind][0]
        if ident in SUITES:
            vecs = SUITES[ident]
            used.add(ident)
            hdr.append(f'extern const struct {rec} tv_{ident}[];')
            hdr.append(f'#define tv_{ident}_count {len(vecs)}')
            src.append(f'const struct {rec} tv_{ident}[] = {{')
            src += [EMIT[kind][1](v) for v in vecs]
            src.append('};')
            src.append('')
        else:
            hdr.append(f'#define tv_{ident} ((const struct {rec} *)nullptr)')
            hdr.append(f'#define tv_{ident}_count 0')
    src.append('}')
    hdr.append('__END_C')
    missing = set(SUITES) - used
    if missing:
        sys.exit(f'gen-testvectors: suites without a table entry: {sorted(missing)}')
    with open(os.path.join(ROOT, 'crypto/testmgr_vectors.h'), 'w') as f:
        f.write('\n'.join(hdr) + '\n')
    with open(os.path.join(ROOT, 'crypto/testmgr_vectors.cpp'), 'w') as f:
        f.write('\n'.join(src) + '\n')


main()

# The counts the table's description gives, against what was made.
for ident, kind, count in json.load(open(os.path.join(ROOT, 'tools/crypto/testmgr-suites.json'))):
    if ident in SUITES and len(SUITES[ident]) != count:
        print(f'gen-testvectors: {ident}: {len(SUITES[ident])} vectors (the table lists {count})')
