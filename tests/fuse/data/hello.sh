#!/bin/sh
echo läuft
